// What dorvel watches on a printer's port, through the port library's trace
// callback (DorvelPortOptions.trace): with --trace, every Send and Receive
// on stderr, timed and labelled with the printer; and whether a mode-enter
// command went to the printer, which may then be in its setting mode
// whatever the operation's result. Off, it costs a call and a test of the
// bytes per Send.
#ifndef DORVEL_CLI_PORT_WATCH_H
#define DORVEL_CLI_PORT_WATCH_H

#include <cstdint>
#include <string>

namespace dorvel_cli {

class PortWatch {
public:
    PortWatch(bool trace, std::string label) : trace_(trace), label_(std::move(label)) {}

    // The trace callback; user is the PortWatch.
    static void OnTrace(void *user, int32_t direction, const uint8_t *bytes, uint32_t count, uint32_t status,
                        double elapsedMs);

    // Whether a mode-enter command went to the port since the last
    // ClearModeEnterSent(), also when its bytes went over several Sends.
    bool modeEnterSent() const { return modeEnterSent_; }
    void ClearModeEnterSent();

private:
    void Sent(const uint8_t *bytes, uint32_t count);

    bool trace_;
    std::string label_;
    bool modeEnterSent_ = false;
    // The last bytes sent, as many as a mode-enter command's head is long
    // less one, so that one cut between two Sends is still seen.
    uint8_t recent_[5] = {};
    uint32_t recentCount_ = 0;
};

}  // namespace dorvel_cli

#endif
