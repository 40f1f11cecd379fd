// JSON text: the encoding of a string.
#ifndef DORVEL_CLI_JSON_H
#define DORVEL_CLI_JSON_H

#include <string>

namespace dorvel_cli {

// text as a JSON string literal, quotes included: " and \ escaped, control
// characters as \u00XX.
std::string JsonString(const std::string &text);

}  // namespace dorvel_cli

#endif
