/*
 * Turns command-line text into slot flags, assignments and ring bytes, with ParseNumber checking
 * each number against its upper limit. Each parser stops at the first bad argument, describes it
 * in error and returns false. The slot and assignment outputs may then be partly filled, so use
 * them only after true.
 */
#include "arguments.h"

namespace dorvel_cli {

bool ParseSlots(const std::vector<std::string> &texts, uint8_t &flags, std::string &error) {
    if (texts.empty()) {
        flags = 0xFF;
        return true;
    }
    flags = 0;
    for (const std::string &text : texts) {
        uint32_t slot = 0;
        if (!ParseNumber(text, kSlots - 1, slot)) {
            error = "bad slot '" + text + "': a slot is a number from 0 to 7 (settings 119 to 126)";
            return false;
        }
        // A repeated slot sets the same bit again and is accepted: 0, 2, 2 gives 0x05.
        flags = static_cast<uint8_t>(flags | (1U << slot));
    }
    return true;
}

bool ParseAssignments(const std::vector<std::string> &texts, std::vector<Assignment> &assignments,
                      std::string &error) {
    assignments.clear();
    uint8_t seen = 0;
    for (const std::string &text : texts) {
        // Splits at the first '='; whatever follows, further '=' signs included, goes to
        // ParseNumber as the value.
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            error = "bad assignment '" + text + "': write SLOT=VALUE, as 2=5";
            return false;
        }
        uint32_t slot = 0;
        uint32_t value = 0;
        if (!ParseNumber(text.substr(0, equals), kSlots - 1, slot)) {
            error = "bad slot in '" + text + "': a slot is a number from 0 to 7 (settings 119 to 126)";
            return false;
        }
        if (!ParseNumber(text.substr(equals + 1), 65535, value)) {
            error = "bad value in '" + text + "': a value is a number from 0 to 65535";
            return false;
        }
        // One bit per slot already taken: for 2=5 2=6 the second finds bit 2 set and is refused,
        // so no value silently wins.
        if ((seen & (1U << slot)) != 0) {
            error = "slot " + std::to_string(slot) + " is given more than once";
            return false;
        }
        seen = static_cast<uint8_t>(seen | (1U << slot));
        assignments.push_back(Assignment{slot, static_cast<uint16_t>(value)});
    }
    return true;
}

bool ParseRingByte(const std::string &name, const std::string &text, uint8_t &value, std::string &error) {
    uint32_t number = 0;
    if (!ParseNumber(text, 255, number)) {
        error = "bad " + name + " ring byte '" + text + "': a byte is 0 to 255, in decimal or as 0x00 to 0xFF";
        return false;
    }
    value = static_cast<uint8_t>(number);
    return true;
}

}  // namespace dorvel_cli
