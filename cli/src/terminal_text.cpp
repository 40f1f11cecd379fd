/*
 * Replaces control characters in text with '?' and writes messages on stderr through that filter.
 */
#include "terminal_text.h"

#include <cstdio>

namespace dorvel_cli {

std::string Visible(const std::string &text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0085 arrives as 0xC2 0x85 and gives one '?', as its second byte is skipped; other
            // bytes from 0x80 up pass unchanged.
            shown += '?';
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

void Message(const std::string &text) {
    const std::string line = "dorvel: " + Visible(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace dorvel_cli
