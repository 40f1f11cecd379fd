#include "dorvel_sim/in_process_port.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace dorvel {
namespace sim {

namespace {

std::mutex g_slotMutex;
std::array<std::atomic<InProcessPort *>, InProcessPort::kMaxPorts> g_slots{};

// What every slot's functions do: find the slot's port and forward the
// call. Out of line, so that each slot's functions are a single call.
[[gnu::noinline]] uint32_t ForwardBeforeSend(size_t slot) {
    InProcessPort *port = g_slots[slot].load();
    return port != nullptr ? port->DoBeforeSend() : kPortUnusable;
}

[[gnu::noinline]] uint32_t ForwardSend(size_t slot, const uint8_t *data, uint32_t count, uint32_t *written) {
    InProcessPort *port = g_slots[slot].load();
    return port != nullptr ? port->DoSend(data, count, written) : kPortUnusable;
}

[[gnu::noinline]] uint32_t ForwardReceive(size_t slot, uint8_t *buffer, uint32_t capacity, uint32_t *received) {
    InProcessPort *port = g_slots[slot].load();
    return port != nullptr ? port->DoReceive(buffer, capacity, received) : kPortUnusable;
}

// One set of port functions per slot: a PortApi carries no context pointer,
// so the function's address is what tells the ports apart.
template <size_t Slot>
struct SlotFunctions {
    static uint32_t DORVEL_CALL BeforeSend() { return ForwardBeforeSend(Slot); }
    static uint32_t DORVEL_CALL Send(const uint8_t *data, uint32_t count, uint32_t *written, int32_t) {
        return ForwardSend(Slot, data, count, written);
    }
    static uint32_t DORVEL_CALL Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t) {
        return ForwardReceive(Slot, buffer, capacity, received);
    }
};

struct SlotTable {
    PortBeforeSendFn beforeSend;
    PortSendFn send;
    PortReceiveFn receive;
};

template <size_t... Slots>
constexpr std::array<SlotTable, sizeof...(Slots)> MakeSlotTables(std::index_sequence<Slots...>) {
    return {{SlotTable{&SlotFunctions<Slots>::BeforeSend, &SlotFunctions<Slots>::Send,
                       &SlotFunctions<Slots>::Receive}...}};
}

const std::array<SlotTable, InProcessPort::kMaxPorts> kSlotTables =
    MakeSlotTables(std::make_index_sequence<InProcessPort::kMaxPorts>{});

}  // namespace

InProcessPort::InProcessPort(PrinterModel &model, InProcessPortOptions options)
    : model_(model), options_(options) {
    api_.Usable = 1;
    if (!options_.slotTable) {
        slot_ = kMaxPorts;
        return;
    }
    std::lock_guard<std::mutex> lock(g_slotMutex);
    size_t slot = 0;
    while (slot < kMaxPorts && g_slots[slot].load() != nullptr) {
        ++slot;
    }
    if (slot == kMaxPorts) {
        throw std::runtime_error("dorvel::sim::InProcessPort: all slots are taken");
    }
    slot_ = slot;
    api_.BeforeSend = kSlotTables[slot].beforeSend;
    api_.Send = kSlotTables[slot].send;
    api_.Receive = kSlotTables[slot].receive;
    g_slots[slot].store(this);
}

InProcessPort::~InProcessPort() {
    if (slot_ == kMaxPorts) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_slotMutex);
    g_slots[slot_].store(nullptr);
}

size_t InProcessPort::FreeSlots() {
    std::lock_guard<std::mutex> lock(g_slotMutex);
    return static_cast<size_t>(
        std::count_if(g_slots.begin(), g_slots.end(), [](const std::atomic<InProcessPort *> &s) {
            return s.load() == nullptr;
        }));
}

bool InProcessPort::CountCall() {
    if (api_.Usable == 0) {
        return false;
    }
    const uint64_t calls = ++calls_;
    const int64_t limit = model_.GetFaults().unusableAfterCalls;
    if (limit >= 0 && calls >= static_cast<uint64_t>(limit)) {
        // This call still runs; the library sees Usable 0 before the next.
        api_.Usable = 0;
    }
    return !(limit >= 0 && calls > static_cast<uint64_t>(limit));
}

void InProcessPort::Wait(uint32_t ms) {
    if (ms == 0) {
        return;
    }
    waitedMs_ += ms;
    if (options_.realTime) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

uint32_t InProcessPort::DoBeforeSend() {
    ++beforeSendCalls_;
    return CountCall() ? kPortOk : kPortUnusable;
}

uint32_t InProcessPort::DoSend(const uint8_t *data, uint32_t count, uint32_t *written) {
    ++sendCalls_;
    if (!CountCall()) {
        return kPortUnusable;
    }
    if (written != nullptr) {
        *written = 0;
    }
    if (model_.ConsumeBusySend()) {
        return kPortBusy;
    }
    uint32_t accepted = count;
    const uint32_t limit = model_.GetFaults().maxWriteBytes;
    if (limit != 0) {
        accepted = std::min(accepted, limit);
    }
    if (data != nullptr && accepted != 0) {
        model_.Write(data, accepted);
    }
    if (written != nullptr) {
        *written = accepted;
    }
    return kPortOk;
}

uint32_t InProcessPort::DoReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received) {
    ++receiveCalls_;
    if (!CountCall()) {
        return kPortUnusable;
    }
    if (received != nullptr) {
        *received = 0;
    }
    std::lock_guard<std::mutex> lock(receiveMutex_);
    const uint32_t delay = model_.GetFaults().replyDelayMs;
    if (model_.QueuedReplyChunks() == 0) {
        frontWaitedMs_ = 0;  // what was waited for a discarded reply is no wait for the next one
        Wait(options_.receiveWaitMs);
        return kPortNothingYet;
    }
    if (frontWaitedMs_ < delay) {
        const uint32_t step = std::min(delay - frontWaitedMs_, options_.receiveWaitMs);
        Wait(step);
        frontWaitedMs_ += step;
        if (frontWaitedMs_ < delay) {
            return kPortNothingYet;
        }
    }
    Bytes chunk;
    if (buffer == nullptr || !model_.TakeReply(chunk, capacity)) {
        return kPortNothingYet;
    }
    std::copy(chunk.begin(), chunk.end(), buffer);
    if (received != nullptr) {
        *received = static_cast<uint32_t>(chunk.size());
    }
    frontWaitedMs_ = 0;
    return kPortOk;
}

}  // namespace sim
}  // namespace dorvel
