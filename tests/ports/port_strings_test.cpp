// The table of port strings (port_strings.json) through a C host on
// dorvel_port.h (port_string_host.c): each port opens and reads, or is
// refused, as the table says; dorvel, the Python package and the Ansible
// module read the same table.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../lib/support/refusing_port.h"
#include "dorvel_sim/printer_model.h"
#include "port_test_support.h"

namespace dorvel_port_test {
namespace {

using Json = nlohmann::json;

// Swaps each name for its value, one pair after another in list order, so a later name is also
// looked for inside text that an earlier value brought in.
std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>> &values) {
    for (const auto &[name, value] : values) {
        // The search goes on behind the inserted value, so a value that contains its own name is
        // not expanded again and the loop ends.
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// The simulated printer behind a loopback connection, with 7 in slot 0.
void SimulatedPrinter(int fd) {
    dorvel::sim::PrinterModel printer;
    printer.SetValue(119, 7);
    uint8_t buffer[256];
    // Ends when the host closes its connection (read gives 0) or on a read error.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        printer.Write(buffer, static_cast<size_t>(got));
        // One write may complete several commands, so replies are taken until none is left.
        for (dorvel::sim::Bytes reply; printer.TakeReply(reply);) {
            if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
                return;
            }
        }
    }
}

// All URIs are built first and given to a single run of the host; its output lines are then
// matched to the table's rows by position alone.
TEST(PortStrings, EachOpensOrIsRefusedThroughACHostAsTheTableSays) {
    std::ifstream file(DORVEL_PORT_STRINGS);
    ASSERT_TRUE(file) << DORVEL_PORT_STRINGS;
    const Json table = Json::parse(file);
    ScratchDir dir;
    std::vector<std::string> uris;
    // One listener a case that reaches {tcp}: each serves one connection.
    std::vector<std::unique_ptr<LoopbackPeer>> printers;
    const dorvel_test_support::RefusingLoopbackPort refusing;
    ASSERT_NE(refusing.port(), 0U);
    const std::string closed = refusing.Address();
    std::vector<std::vector<std::pair<std::string, std::string>>> values;
    for (const Json &row : table["cases"]) {
        const std::string port = row["port"];
        // Made for every row, even one without a {tcp} placeholder, so that printers, values and
        // uris keep the same index. A listener nobody connects to is released by its destructor.
        printers.push_back(std::make_unique<LoopbackPeer>(SimulatedPrinter));
        const std::string tcp = "127.0.0.1:" + std::to_string(printers.back()->port());
        values.push_back({{"{dir}", dir.path()},
                          {"{tcp_short}", "127.1:" + std::to_string(printers.back()->port())},
                          {"{tcp}", tcp},
                          {"{closed}", closed}});
        // The row's values are kept, since an expected message may hold the same placeholders.
        uris.push_back(Replaced(port, values.back()));
    }
    const std::string input = dir.File("uris");
    {
        // The block closes the stream, so the whole list is on disk before the host starts reading
        // it.
        std::ofstream out(input);
        for (const std::string &uri : uris) {
            out << uri << "\n";
        }
    }
    FILE *host = popen((std::string(DORVEL_PORT_STRING_HOST) + " < " + input).c_str(), "r");
    ASSERT_NE(host, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, host)) > 0;) {
        output.append(buffer, got);
    }
    // The host returns 0 even when ports are refused; anything else means that it failed as a
    // program.
    ASSERT_EQ(pclose(host), 0);
    std::istringstream lines(output);
    size_t index = 0;
    for (const Json &row : table["cases"]) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "no line for " << uris[index];
        const std::string outcome = row["outcome"];
        std::string expected;
        if (outcome == "read") {
            expected = "RESULT\t" + std::to_string(RESULT_OK) + "\t" + std::to_string(row["value"].get<int>());
        } else if (outcome == "no-reply") {
            // The host zeroes its setting before the read, so slot 0 prints as 0 when no reply
            // came.
            expected = "RESULT\t" + std::to_string(RESULT_NO_REPLY) + "\t0";
        } else if (outcome == "argument") {
            expected = "DORVEL_PORT_ERR_ARGUMENT\t" + Replaced(row["message"], values[index]);
        }
        // For these two outcomes the code's name up to the tab is compared and the message is left
        // open. An outcome that none of the branches knows leaves expected empty, which no line of
        // the host equals, so the row fails.
        if (outcome == "refused" || outcome == "not-found") {
            const std::string name = outcome == "refused" ? "DORVEL_PORT_ERR_REFUSED\t" : "DORVEL_PORT_ERR_NOT_FOUND\t";
            EXPECT_EQ(line.substr(0, name.size()), name) << uris[index];
        } else {
            EXPECT_EQ(line, expected) << uris[index];
        }
        ++index;
    }
}

}  // namespace
}  // namespace dorvel_port_test
