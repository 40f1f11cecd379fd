// The one number syntax of the command lines of dorvel and
// dorvel-printer-sim and of the port library's URIs: a whole decimal
// number, or hexadecimal after 0x. A leading 0 is decimal ("010" is ten),
// never octal.
#ifndef DORVEL_COMMON_NUMBER_H
#define DORVEL_COMMON_NUMBER_H

#include <cstdint>
#include <string>

namespace dorvel::common {

// Parses text as a number from 0 to max. Returns false, leaving value as it
// was, for anything else: empty text, a sign, spaces, other characters, or a
// number above max.
inline bool ParseNumber(const std::string &text, uint32_t max, uint32_t &value) {
    size_t start = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        start = 2;
        base = 16;
    }
    if (start >= text.size()) {
        return false;
    }
    uint64_t number = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        number = number * base + digit;
        if (number > max) {
            return false;
        }
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace dorvel::common

#endif
