// The pool's dispatch and its free slots (port_pool.h).
#include "dorvel_common/port_pool.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "dorvel_port_status.h"

namespace dorvel::common {
namespace {

// The port bound to each slot (null: free): zero until a slot is taken, so
// that a program touches only the pages of the slots it uses.
constexpr size_t kSlotCount = pool::kSlotsPerPart * DORVEL_PORT_POOL_PARTS;
std::atomic<PooledPort *> g_ports[kSlotCount];

// The slots given back, and the first never taken; taking one takes a slot
// given back first, else the next.
struct FreeSlotList {
    std::mutex mutex;
    std::vector<size_t> given;
    size_t next = 0;
};

FreeSlotList &Free() {
    // Never destroyed, so that a port may still give its slot back while
    // the program ends.
    static FreeSlotList *list = new FreeSlotList;
    return *list;
}

PooledPort *PortOf(size_t slot) { return g_ports[slot].load(std::memory_order_acquire); }

}  // namespace

size_t SlotCount() { return kSlotCount; }

size_t FreeSlots() {
    FreeSlotList &free = Free();
    std::lock_guard<std::mutex> lock(free.mutex);
    return kSlotCount - free.next + free.given.size();
}

bool PortSlot::Take(PooledPort &port, PortApi &api) {
    Release();
    FreeSlotList &free = Free();
    size_t slot = 0;
    {
        std::lock_guard<std::mutex> lock(free.mutex);
        if (!free.given.empty()) {
            slot = free.given.back();
            free.given.pop_back();
        } else if (free.next < kSlotCount) {
            slot = free.next++;
        } else {
            return false;
        }
    }
    g_ports[slot].store(&port, std::memory_order_release);
    const pool::SlotFunctions functions = pool::FunctionsOf(slot);
    api.BeforeSend = functions.beforeSend;
    api.Send = functions.send;
    api.Receive = functions.receive;
    index_ = slot;
    return true;
}

void PortSlot::Release() {
    if (index_ == kNone) {
        return;
    }
    g_ports[index_].store(nullptr, std::memory_order_release);
    FreeSlotList &free = Free();
    std::lock_guard<std::mutex> lock(free.mutex);
    free.given.push_back(index_);
    index_ = kNone;
}

size_t PortSlot::index() const { return index_ == kNone ? SlotCount() : index_; }

namespace pool {

// Out of line, so that each slot's functions are one call.
[[gnu::noinline]] uint32_t SlotBeforeSend(size_t slot) {
    PooledPort *port = PortOf(slot);
    if (port == nullptr) {
        return kPortUnusable;
    }
    try {
        return port->BeforeSend();
    } catch (...) {
        return kPortDeviceError;
    }
}

[[gnu::noinline]] uint32_t SlotSend(const uint8_t *data, uint32_t count, uint32_t *written, size_t slot) {
    PooledPort *port = PortOf(slot);
    if (port == nullptr) {
        return kPortUnusable;
    }
    try {
        return port->Send(data, count, written);
    } catch (...) {
        return kPortDeviceError;
    }
}

[[gnu::noinline]] uint32_t SlotReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, size_t slot) {
    PooledPort *port = PortOf(slot);
    if (port == nullptr) {
        return kPortUnusable;
    }
    try {
        return port->Receive(buffer, capacity, received);
    } catch (...) {
        return kPortDeviceError;
    }
}

}  // namespace pool
}  // namespace dorvel::common
