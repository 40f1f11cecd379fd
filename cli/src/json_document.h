// The frame of every --json document, and its writing on stdout.
//
// Every document is one JSON object on one line, whatever the command and
// however the run ended, starting with
//   {"schema": 1, "command": NAME|null, "exit_status": N, "error": null|TEXT,
//    "interrupted": null|"SIGINT"|"SIGTERM"|"SIGHUP", ...}
// and then the command's own keys. "schema" changes only when a key changes
// its meaning or goes away; new keys may be added within a schema.
#ifndef DORVEL_CLI_JSON_DOCUMENT_H
#define DORVEL_CLI_JSON_DOCUMENT_H

#include <nlohmann/json.hpp>

#include <string>

namespace dorvel_cli {

using Json = nlohmann::ordered_json;

constexpr int kJsonSchema = 1;

// The keys every document starts with. command: null when none was named;
// error: empty for none; signal: the one that stopped the run, or 0.
Json JsonFrame(const char *command, int exitStatus, const std::string &error, int signal);

// Writes document on stdout, on one line. Strings from outside (a port path,
// a file name, a message quoting them) that are not valid UTF-8 are written
// with U+FFFD in place of each bad byte, never raw.
void WriteJson(const Json &document);

// The text WriteJson writes, without its newline.
std::string JsonText(const Json &document);

}  // namespace dorvel_cli

#endif
