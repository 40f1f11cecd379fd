// The connections in dorvel-printer-sim's log, for the tests that wait on
// it. The simulator logs a connection's close when it sees it, which may be
// after the host has exited, and logs its opening only once it accepts it:
// a test that needs the whole log of its connections waits until they are
// all logged opened and closed, matching each close with its open by the
// printer and the host's address, rather than for a number of lines, which a
// late close of an earlier connection would throw off.
#ifndef DORVEL_TESTS_SIMULATOR_SIM_LOG_H
#define DORVEL_TESTS_SIMULATOR_SIM_LOG_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace dorvel_test_support {

struct SimConnections {
    size_t opened = 0;               // connections (or terminal hosts) logged opened
    std::vector<std::string> open;   // of those, the ones not logged closed: "PRINTER HOST"
};

// Reads the finished lines of a simulator's log ("dorvel-printer-sim:
// PRINTER: connection from HOST opened", "... closed by the host", "...
// closed after ...", "terminal opened by a host", "terminal closed ...");
// any other line is passed over.
inline SimConnections ConnectionsInSimLog(const std::string &log) {
    const std::string lead = "dorvel-printer-sim: ";
    const std::string from = "connection from ";
    const std::string terminal = "terminal ";
    SimConnections found;
    std::map<std::string, long> balance;  // opens less closes, by "PRINTER HOST"
    for (size_t at = 0, end = log.find('\n'); end != std::string::npos; at = end + 1, end = log.find('\n', at)) {
        const std::string line = log.substr(at, end - at);
        const size_t printerEnd = line.find(": ", lead.size());
        if (line.compare(0, lead.size(), lead) != 0 || printerEnd == std::string::npos) {
            continue;
        }
        const std::string printer = line.substr(lead.size(), printerEnd - lead.size());
        const std::string event = line.substr(printerEnd + 2);
        std::string host;
        std::string what;
        if (event.compare(0, from.size(), from) == 0) {
            const size_t hostEnd = event.find(' ', from.size());
            if (hostEnd == std::string::npos) {
                continue;
            }
            host = event.substr(from.size(), hostEnd - from.size());
            what = event.substr(hostEnd + 1);
        } else if (event.compare(0, terminal.size(), terminal) == 0) {
            host = "terminal";
            what = event.substr(terminal.size());
        } else {
            continue;
        }
        const std::string key = printer + " " + host;
        if (what == "opened" || what.compare(0, 7, "opened ") == 0) {
            ++found.opened;
            ++balance[key];
        } else if (what.compare(0, 7, "closed ") == 0) {
            --balance[key];
        }
    }
    for (const auto &entry : balance) {
        if (entry.second > 0) {
            found.open.push_back(entry.first);
        }
    }
    return found;
}

// True once at least `connections` connections are logged opened and each
// is logged closed.
inline bool SimLogSettled(const std::string &log, size_t connections) {
    const SimConnections found = ConnectionsInSimLog(log);
    return found.opened >= connections && found.open.empty();
}

}  // namespace dorvel_test_support

#endif
