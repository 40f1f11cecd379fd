// Checking the command's arguments before anything is sent.
#ifndef DORVEL_CLI_ARGUMENTS_H
#define DORVEL_CLI_ARGUMENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorvel_common/number.h"

namespace dorvel_cli {

constexpr unsigned kSlots = 8;
constexpr unsigned kFirstSetting = 119;  // slot i is the printer's setting 119 + i

using dorvel::common::ParseNumber;

// Slots 0..7; none means all eight. Returns the flag byte.
bool ParseSlots(const std::vector<std::string> &texts, uint8_t &flags, std::string &error);

struct Assignment {
    unsigned slot;
    uint16_t value;
};

// SLOT=VALUE pairs, each slot at most once, values 0..65535.
bool ParseAssignments(const std::vector<std::string> &texts, std::vector<Assignment> &assignments,
                      std::string &error);

// A ring parameter byte, 0..255.
bool ParseRingByte(const std::string &name, const std::string &text, uint8_t &value, std::string &error);

}  // namespace dorvel_cli

#endif
