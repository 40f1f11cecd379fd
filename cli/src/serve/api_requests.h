// The bodies of the API's POSTs, read into the Request that dorvel's
// command line would make, and checked before anything is sent:
//
//   get    {} or empty: every slot; {"slots": [0, 3]}
//   set    {"values": {"0": 7, "3": 32}}   (always read back and compared)
//   ring   {"first": 1, "second": 3}       (bytes 0 to 255; slot 0 read first)
//   apply  a profile, {"dorvel_profile": 1, "slots": {...}}; ?dry_run=1
#ifndef DORVEL_CLI_SERVE_API_REQUESTS_H
#define DORVEL_CLI_SERVE_API_REQUESTS_H

#include <string>

#include "printer_run.h"

namespace dorvel_cli {

// Whether command is one the API runs ("get", "set", "ring", "apply"),
// into command.
bool ApiCommand(const std::string &name, Command &command);

// Reads body (and dryRun, for apply) into request for command; false with
// error saying what is wrong.
bool ReadApiRequest(Command command, const std::string &body, bool dryRun, Request &request, std::string &error);

// The request a profile's download makes: a get of every slot.
Request ProfileRequest();

}  // namespace dorvel_cli

#endif
