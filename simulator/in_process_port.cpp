/*
 * Carries bytes between a caller and a printer model in memory, adding the port's own faults on
 * the way. The three port calls share one count, which can refuse a call before any byte moves.
 * Sends go straight into the model, which queues its replies; receives take them out, repeated
 * until the reply delay is waited out.
 */
#include "dorvel_sim/in_process_port.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace dorvel {
namespace sim {

InProcessPort::InProcessPort(PrinterModel &model, InProcessPortOptions options)
    : model_(model), options_(options) {
    api_.Usable = 1;
    if (options_.slotTable && !slot_.Take(*this, api_)) {
        throw std::runtime_error("dorvel::sim::InProcessPort: all slots are taken");
    }
}

InProcessPort::~InProcessPort() = default;

size_t InProcessPort::FreeSlots() { return dorvel::common::FreeSlots(); }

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
    // With a limit of 3 the third call clears Usable yet still runs, and the fourth is refused at
    // the top; with 0 the first call already fails here, as 1 exceeds 0.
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
    // 0 means no limit; with 4, a send of 10 bytes passes on and reports 4.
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
    // With a delay of 250 and a wait of 100, two calls return nothing after 100 each; the third
    // waits the last 50 and delivers.
    if (frontWaitedMs_ < delay) {
        const uint32_t step = std::min(delay - frontWaitedMs_, options_.receiveWaitMs);
        Wait(step);
        frontWaitedMs_ += step;
        if (frontWaitedMs_ < delay) {
            return kPortNothingYet;
        }
    }
    Bytes chunk;
    // The null test comes first so that no chunk is taken and lost; TakeReply can still fail when
    // another user of the model emptied the queue since the count above.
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
