// dorvel-printer-sim's command line: what it asks for, checked.
#ifndef DORVEL_SIM_OPTIONS_H
#define DORVEL_SIM_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dorvel_sim/printer_model.h"
#include "dorvel_sim/transports.h"

namespace dorvel {
namespace sim {

// The program's exit statuses.
constexpr int kExitStopped = 0;  // stopped by SIGTERM or SIGINT (also --help, --version)
constexpr int kExitCannotServe = 1;  // an address, port, terminal or descriptor limit could not be had
constexpr int kExitUsage = 2;    // bad command line; nothing was served

struct SimOptions {
    bool pty = false;
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    size_t printers = 1;
    size_t threads = 0;  // 0 until parsed: then --threads, or the cores this process may run on
    uint32_t idleTimeoutS = kDefaultIdleTimeoutS;
    bool quiet = false;
    std::vector<std::pair<uint8_t, uint16_t>> values;  // --set, as (setting, value), in order
    Faults faults;
};

// Parses the command line into options. Returns -1 to go on, or the exit
// status to end with: 0 after --help or --version (printed on stdout), 2 on
// a usage error (a message starting "dorvel-printer-sim: " on stderr).
int ParseCommandLine(int argc, char **argv, SimOptions &options);

// The cores this process may run on (its CPU affinity), at least 1: the
// default of --threads.
size_t DefaultThreads();

// "[ADDRESS:]PORT": "9100", "192.0.2.5:9100", "[::1]:9100". False with a
// reason in error.
bool ParseListen(const std::string &text, std::string &address, uint16_t &port, std::string &error);

}  // namespace sim
}  // namespace dorvel

#endif
