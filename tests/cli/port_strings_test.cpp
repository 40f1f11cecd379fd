// The table of port strings (tests/ports/port_strings.json) through dorvel,
// each port given three ways: --port, DORVEL_PORT and a configuration
// file's port. Each opens and reads slot 0, or is refused, as the table
// says, with the port library's message; a C host, the Python package and
// the Ansible module read the same table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

using Json = nlohmann::json;

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>> &values) {
    for (const auto &[name, value] : values) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// One way of giving dorvel its port.
struct Way {
    const char *name;
    // The command line and environment that give port.
    std::function<Outcome(const std::string &port)> run;
    // What dorvel says of a port the library refuses with message.
    std::function<std::string(const std::string &port, const std::string &message)> refusal;
};

TEST(PortStrings, EachGoesAsTheTableSaysByPortEnvironmentAndConfigurationFile) {
    std::ifstream file(DORVEL_PORT_STRINGS);
    ASSERT_TRUE(file) << DORVEL_PORT_STRINGS;
    const Json table = Json::parse(file);
    SimulatorProcess printer({"--quiet", "--set", "0=7"});
    ASSERT_TRUE(printer.started());
    const std::string tcp = printer.PortArgument().substr(std::string("tcp://").size());
    const std::string portNumber = tcp.substr(tcp.rfind(':') + 1);
    TempDir dir;
    // Bound and not listening: connections are refused.
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string closed = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{dir}", dir.path()}, {"{tcp_short}", "127.1:" + portNumber}, {"{tcp}", tcp}, {"{closed}", closed}};
    const std::string config = dir.path() + "/config.toml";
    const std::vector<std::string> noConfig = {"XDG_CONFIG_HOME=" + dir.path() + "/none"};

    const std::vector<Way> ways = {
        {"--port", [&](const std::string &port) { return Dorvel({"--json", "--port", port, "get", "0"}, noConfig); },
         [](const std::string &, const std::string &message) {
             return "dorvel: --port " + message + " (see dorvel --help)\n";
         }},
        {"DORVEL_PORT",
         [&](const std::string &port) {
             std::vector<std::string> env = noConfig;
             env.push_back("DORVEL_PORT=" + port);
             return Dorvel({"--json", "get", "0"}, env);
         },
         [](const std::string &, const std::string &message) { return "dorvel: DORVEL_PORT " + message + "\n"; }},
        {"port =",
         [&](const std::string &port) {
             WriteFile(config, "[printer.p]\nport = \"" + port + "\"\n");
             return Dorvel({"--json", "--config", config, "--printer", "p", "get", "0"}, noConfig);
         },
         [&](const std::string &port, const std::string &message) {
             return "dorvel: " + config + ":2: printer.p: port: \"" + port + "\": " +
                    message.substr(port.size() + 2) + "\n";
         }},
    };
    for (const Way &way : ways) {
        for (const Json &row : table["cases"]) {
            const std::string port = Replaced(row["port"], values);
            const std::string outcome = row["outcome"];
            const Outcome run = way.run(port);
            const std::string what = std::string(way.name) + " " + port;
            Json document;
            ASSERT_NO_THROW(document = Json::parse(run.out)) << what << ": " << run.out;
            if (outcome == "read") {
                EXPECT_EQ(run.exitStatus, 0) << what << ": " << run.err;
                EXPECT_EQ(document["printers"][0]["settings"],
                          Json::parse(R"([{"slot":0,"setting":119,"value":)" +
                                      std::to_string(row["value"].get<int>()) + "}]"))
                    << what;
            } else if (outcome == "no-reply") {
                EXPECT_EQ(run.exitStatus, 1) << what << ": " << run.err;
                EXPECT_EQ(document["printers"][0]["failed"][0]["result"], "RESULT_NO_REPLY") << what;
            } else if (outcome == "refused" || outcome == "not-found") {
                EXPECT_EQ(run.exitStatus, 3) << what << ": " << run.err;
                EXPECT_EQ(document["printers"][0]["exit_status"], 3) << what;
            } else {
                ASSERT_EQ(outcome, "argument");
                const std::string message = Replaced(row["message"], values);
                EXPECT_EQ(run.exitStatus, 2) << what;
                EXPECT_EQ(run.err, way.refusal(port, message)) << what;
                EXPECT_TRUE(document["printers"].empty()) << what;
            }
        }
    }
    close(holder);
    // The query named the state file's options: no file is named with them.
    EXPECT_FALSE(FileExists(dir.path() + "/silent?fault=no-reply&timeout=100"));
}

}  // namespace
}  // namespace dorvel_cli_test
