// Shared helpers of the dorvel end-to-end tests.
#ifndef DORVEL_TESTS_CLI_SUPPORT_H
#define DORVEL_TESTS_CLI_SUPPORT_H

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "process.h"

namespace dorvel_cli_test {

inline Outcome Dorvel(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    return Run(DORVEL_BINARY, args, env);
}

// dorvel-printer-sim's options for a reply delay and a fault, named here
// once: PrinterFault("no-reply"), PrinterFault("garbled").
inline std::vector<std::string> PrinterReplyDelay(int ms) { return {"--reply-delay", std::to_string(ms)}; }
inline std::vector<std::string> PrinterFault(const std::string &fault) { return {"--fault", fault}; }

// The text get prints for the given eight values of the printer on port.
inline std::string GetText(const std::string &port, const std::vector<unsigned> &values) {
    std::string text;
    for (unsigned slot = 0; slot < values.size(); ++slot) {
        text += port + ": slot " + std::to_string(slot) + "  setting " + std::to_string(119 + slot) + "  value " +
                std::to_string(values[slot]) + "\n";
    }
    return text;
}

// A --json document with every "elapsed_ms" number made 0, to compare whole.
inline std::string Normalised(const std::string &json) {
    return std::regex_replace(json, std::regex(R"("elapsed_ms":[0-9.]+)"), "\"elapsed_ms\":0");
}

// The simulator's factory values of settings 119 to 126.
inline const std::vector<unsigned> &FactoryValues() {
    static const std::vector<unsigned> values = {1, 3, 2, 5, 1, 0, 4, 10};
    return values;
}

// Every "NNN%" the progress bar drew, in order.
inline std::vector<int> ProgressPercents(const std::string &err) {
    std::vector<int> percents;
    const std::regex percent(R"(\] +([0-9]+)%)");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), percent); it != std::sregex_iterator(); ++it) {
        percents.push_back(std::stoi((*it)[1].str()));
    }
    return percents;
}

}  // namespace dorvel_cli_test

#endif
