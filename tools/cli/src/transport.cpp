/*
 * Routes a port table's plain functions, which take no object argument, to the Transport bound to
 * the calling thread. A BoundPortTable binds on construction and restores the earlier binding on
 * destruction, so nested tables on a thread must end in reverse order.
 */
#include "transport.h"

namespace dorvel_cli {
namespace {

thread_local Transport *bound = nullptr;

uint32_t DORVEL_CALL BoundReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
    (void)timeout;  // always -1: the transport keeps its own timeout
    // With nothing bound on this thread, the port reports itself unusable.
    return bound != nullptr ? bound->Receive(buffer, capacity, received) : kPortUnusable;
}

uint32_t DORVEL_CALL BoundSend(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    (void)timeout;
    return bound != nullptr ? bound->Send(data, count, written) : kPortUnusable;
}

uint32_t DORVEL_CALL BoundBeforeSend() { return bound != nullptr ? bound->BeforeSend() : kPortUnusable; }

}  // namespace

BoundPortTable::BoundPortTable(Transport &transport) : previous_(bound) {
    bound = &transport;
    api_.Usable = 1;
    api_.Receive = BoundReceive;
    api_.Send = BoundSend;
    api_.BeforeSend = BoundBeforeSend;
}

BoundPortTable::~BoundPortTable() { bound = previous_; }

}  // namespace dorvel_cli
