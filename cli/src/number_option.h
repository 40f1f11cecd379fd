// The numeric options of dorvel, read with the command lines' one number
// syntax (decimal, or hexadecimal after 0x; "010" is ten) instead of CLI11's
// own, which reads a leading 0 as octal.
#ifndef DORVEL_CLI_NUMBER_OPTION_H
#define DORVEL_CLI_NUMBER_OPTION_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "dorvel_common/number.h"

namespace dorvel_cli {

// A CLI11 transform for a number from min to max: it refuses anything else
// with a message, and hands CLI11 the number in plain decimal, which CLI11's
// conversion reads as meant.
inline CLI::Validator NumberIn(uint32_t min, uint32_t max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string &text) -> std::string {
            uint32_t value = 0;
            if (!dorvel::common::ParseNumber(text, max, value) || value < min) {
                return "'" + text + "' is not a number from " + range + " (decimal, or hexadecimal after 0x)";
            }
            text = std::to_string(value);
            return std::string();
        },
        "NUMBER " + range);
}

}  // namespace dorvel_cli

#endif
