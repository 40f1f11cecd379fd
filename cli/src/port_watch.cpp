#include "port_watch.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

// Mode-enter is the customized-value command 1D 28 45 nL nH with function
// 01: its first six bytes.
constexpr size_t kHead = 6;

bool IsModeEnterAt(const std::vector<uint8_t> &bytes, size_t at) {
    return at + kHead <= bytes.size() && bytes[at] == 0x1D && bytes[at + 1] == 0x28 && bytes[at + 2] == 0x45 &&
           bytes[at + 5] == 0x01;
}

}  // namespace

void PortWatch::OnTrace(void *user, int32_t direction, const uint8_t *bytes, uint32_t count, uint32_t status,
                        double elapsedMs) {
    PortWatch &watch = *static_cast<PortWatch *>(user);
    const bool send = direction == DORVEL_PORT_TRACE_SEND;
    if (send && count > 0) {
        watch.Sent(bytes, count);
    }
    if (!watch.trace_) {
        return;
    }
    std::string hex;
    for (uint32_t i = 0; i < count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
        hex += byte;
    }
    std::fprintf(stderr, "dorvel: %s: %10.3f ms %s %u byte(s)%s%s, status 0x%08X\n", watch.label_.c_str(), elapsedMs,
                 send ? "send" : "receive", count, count > 0 ? ":" : "", hex.c_str(), status);
}

void PortWatch::Sent(const uint8_t *bytes, uint32_t count) {
    std::vector<uint8_t> seen(recent_, recent_ + recentCount_);
    seen.insert(seen.end(), bytes, bytes + count);
    for (size_t at = 0; at + kHead <= seen.size() && !modeEnterSent_; ++at) {
        modeEnterSent_ = IsModeEnterAt(seen, at);
    }
    recentCount_ = static_cast<uint32_t>(std::min(seen.size(), sizeof recent_));
    std::copy(seen.end() - static_cast<std::ptrdiff_t>(recentCount_), seen.end(), recent_);
}

void PortWatch::ClearModeEnterSent() {
    modeEnterSent_ = false;
    recentCount_ = 0;
}

}  // namespace dorvel_cli
