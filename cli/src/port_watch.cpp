/*
 * Writes each traced transfer as one line on stderr, gathering the bytes as hex first so that the
 * line goes out in a single call.
 */
#include "port_watch.h"

#include <cstdio>

#include "dorvel_port.h"

namespace dorvel_cli {

void PortWatch::OnTrace(void *user, int32_t direction, const uint8_t *bytes, uint32_t count, uint32_t status,
                        double elapsedMs) {
    // user must point to a PortWatch that is still alive.
    const PortWatch &watch = *static_cast<const PortWatch *>(user);
    std::string hex;
    for (uint32_t i = 0; i < count; ++i) {
        // A space, two hex digits and the terminating null.
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
        hex += byte;
    }
    std::fprintf(stderr, "dorvel: %s: %10.3f ms %s %u byte(s)%s%s, status 0x%08X\n", watch.label_.c_str(), elapsedMs,
                 direction == DORVEL_PORT_TRACE_SEND ? "send" : "receive", count, count > 0 ? ":" : "", hex.c_str(),
                 status);
}

}  // namespace dorvel_cli
