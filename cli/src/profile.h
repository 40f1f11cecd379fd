// A profile: the buzzer values a printer should have, read from a JSON file
// or standard input and checked before anything is sent.
//
//   {"dorvel_profile": 1, "slots": {"0": 7, "3": 32}}
//
// An object; "dorvel_profile" the number 1; "slots" an object of at least
// one slot, each key one of "0" to "7" (written so, no sign, no leading 0),
// each value a whole number 0 to 65535. Other keys are ignored, so that the
// --json document of a get of one printer is a profile, except that a
// document whose "exit_status" is not 0 (the output of a command that
// failed) is refused. A key given twice in one object is refused, since it
// would say two things.
#ifndef DORVEL_CLI_PROFILE_H
#define DORVEL_CLI_PROFILE_H

#include <cstddef>
#include <string>

#include "dorvel.h"

namespace dorvel_cli {

// The largest profile read, in bytes; a profile is some 100 bytes.
constexpr size_t kMaxProfileBytes = 1024 * 1024;

// What the messages call the profile at path: "standard input" for "-".
std::string ProfileName(const std::string &path);

// Checks text as the profile named name (for messages). On success,
// values.Flags holds the profile's slots and values.Value their values;
// on failure error says what is wrong, starting "profile NAME: ".
bool ParseProfile(const std::string &text, const std::string &name, BuzzerSetting &values, std::string &error);

// Reads the profile at path ("-": standard input) and checks it. Only a
// regular file (a link to one is followed) or standard input is read, and at
// most kMaxProfileBytes of it; a directory, FIFO or device is refused before
// it is opened, so that opening it cannot block or touch a device.
bool ReadProfile(const std::string &path, BuzzerSetting &values, std::string &error);

}  // namespace dorvel_cli

#endif
