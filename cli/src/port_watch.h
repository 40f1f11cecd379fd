// What dorvel shows of a printer's port with --trace, through the port
// library's trace callback (DorvelPortOptions.trace): every Send and Receive
// on stderr, timed and labelled with the printer. Without --trace no
// callback is given.
#ifndef DORVEL_CLI_PORT_WATCH_H
#define DORVEL_CLI_PORT_WATCH_H

#include <cstdint>
#include <string>

namespace dorvel_cli {

class PortWatch {
public:
    explicit PortWatch(std::string label) : label_(std::move(label)) {}

    // The trace callback; user is the PortWatch.
    static void OnTrace(void *user, int32_t direction, const uint8_t *bytes, uint32_t count, uint32_t status,
                        double elapsedMs);

private:
    std::string label_;
};

}  // namespace dorvel_cli

#endif
