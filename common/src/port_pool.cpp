// The pool's dispatch and its free slots (port_pool.h).
#include "dorvel_common/port_pool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "dorvel_port_status.h"

namespace dorvel::common {
namespace {

// The port bound to each slot (null: free), and the free slots, lowest
// last. Made on first use and never freed, so that a slot's function is
// safe to call while the program ends.
struct Registry {
    std::unique_ptr<std::atomic<PooledPort *>[]> ports;
    std::mutex mutex;
    std::vector<size_t> free;

    Registry() : ports(new std::atomic<PooledPort *>[SlotCount()]) {
        const size_t slots = SlotCount();
        free.reserve(slots);
        for (size_t i = slots; i > 0; --i) {
            ports[i - 1].store(nullptr, std::memory_order_relaxed);
            free.push_back(i - 1);
        }
    }
};

Registry &TheRegistry() {
    static Registry *registry = new Registry;
    return *registry;
}

PooledPort *PortOf(size_t slot) { return TheRegistry().ports[slot].load(std::memory_order_acquire); }

}  // namespace

size_t SlotCount() { return pool::kSlotsPerPart * pool::Parts(); }

size_t FreeSlots() {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.free.size();
}

bool PortSlot::Take(PooledPort &port, PortApi &api) {
    Release();
    Registry &registry = TheRegistry();
    size_t slot = 0;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.free.empty()) {
            return false;
        }
        slot = registry.free.back();
        registry.free.pop_back();
    }
    registry.ports[slot].store(&port, std::memory_order_release);
    const pool::SlotFunctions &functions = pool::FunctionsOf(slot);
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
    Registry &registry = TheRegistry();
    registry.ports[index_].store(nullptr, std::memory_order_release);
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.free.push_back(index_);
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
