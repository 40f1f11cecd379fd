/*
 * Makes the access token as hex text from random bytes and compares a given token with it.
 */
#include "serve/token.h"

namespace dorvel_cli {

std::string NewToken(std::string &error) {
    unsigned char bits[16];
    if (!RandomBytes(bits, sizeof bits, error)) {
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    // Each byte gives two digits, high half first: 0xA7 becomes "a7".
    for (const unsigned char byte : bits) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0x0f];
    }
    return token;
}

bool SameToken(const std::string &given, const std::string &token) {
    // Every byte of the longer is looked at, whatever differs first.
    const size_t length = given.size() > token.size() ? given.size() : token.size();
    // Unequal lengths count at once: the zero padding below would otherwise match trailing NUL
    // bytes.
    unsigned difference = given.size() == token.size() ? 0U : 1U;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

}  // namespace dorvel_cli
