/*
 * Routes the library's plain port functions to a Transport object through a thread-local pointer.
 * The constructor fills the function table and sets the pointer; each function forwards to
 * whatever is bound on its own thread, or returns kPortUnusable when nothing is. The destructor
 * puts the earlier pointer back, so tables on one thread must go in the reverse order of their
 * making, on the thread that made them.
 */
#include "bound_port_table.h"

#include <chrono>
#include <cstdio>

namespace dorvel_cli {

struct BoundPortTable::Binding {
    // Not owned: the transport must outlive the table.
    Transport *transport;
    PortWatch watch;
    std::chrono::steady_clock::time_point start;
};

namespace {

thread_local BoundPortTable::Binding *bound = nullptr;

void Trace(const BoundPortTable::Binding &binding, const char *what, const uint8_t *data, uint32_t count,
           uint32_t status) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - binding.start).count();
    std::string hex;
    for (uint32_t i = 0; i < count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", data[i]);
        hex += byte;
    }
    std::fprintf(stderr, "dorvel: %s: %10.3f ms %s %u byte(s)%s%s, status 0x%08X\n", binding.watch.label.c_str(), ms,
                 what, count, count > 0 ? ":" : "", hex.c_str(), status);
}

uint32_t DORVEL_CALL BoundReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
    (void)timeout;  // always -1: the transport keeps its own timeout
    if (bound == nullptr) {
        return kPortUnusable;
    }
    const uint32_t status = bound->transport->Receive(buffer, capacity, received);
    if (bound->watch.trace) {
        // A missing count, or one larger than the buffer, is traced as 0 bytes, since Trace reads
        // as many bytes as it is told to.
        Trace(*bound, "receive", buffer, received != nullptr && *received <= capacity ? *received : 0, status);
    }
    return status;
}

uint32_t DORVEL_CALL BoundSend(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    (void)timeout;
    if (bound == nullptr) {
        return kPortUnusable;
    }
    const uint32_t status = bound->transport->Send(data, count, written);
    if (bound->watch.trace) {
        Trace(*bound, "send", data, written != nullptr && *written <= count ? *written : 0, status);
    }
    return status;
}

uint32_t DORVEL_CALL BoundBeforeSend() { return bound != nullptr ? bound->transport->BeforeSend() : kPortUnusable; }

}  // namespace

BoundPortTable::BoundPortTable(Transport &transport, PortWatch watch)
    : binding_(new Binding{&transport, std::move(watch), std::chrono::steady_clock::now()}), previous_(bound) {
    bound = binding_.get();
    api_.Usable = 1;
    api_.Receive = BoundReceive;
    api_.Send = BoundSend;
    api_.BeforeSend = BoundBeforeSend;
}

BoundPortTable::~BoundPortTable() { bound = previous_; }

}  // namespace dorvel_cli
