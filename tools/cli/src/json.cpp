/*
 * Builds a JSON string literal byte by byte; bytes from 0x80 up pass through unchanged, so UTF-8
 * text stays intact.
 */
#include "json.h"

#include <cstdio>

namespace dorvel_cli {

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, such bytes would be negative and would count as control characters
        // below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace dorvel_cli
