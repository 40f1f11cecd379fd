/*
 * Plays a port from three queues of scripted steps, one queue per port function. The table's
 * static functions find their object through a file-wide pointer, log the call, count it towards
 * the Usable limit, then take the front step of their queue or fall back to a default. Accepted
 * bytes gather in the last entry of accepted_, which BeforeSend opens. The pointer and queues have
 * no lock, so one thread at a time may drive a port.
 */
#include "tests/lib/support/scripted_port.h"

#include <algorithm>
#include <cstring>

namespace dorvel {
namespace testing {

namespace {

ScriptedPort *current = nullptr;

}  // namespace

ScriptedPort::ScriptedPort() : previous_(current) {
    api_.Usable = 1;
    api_.BeforeSend = &BeforeSendThunk;
    api_.Send = &SendThunk;
    api_.Receive = &ReceiveThunk;
    current = this;
}

// Ports nest like a stack: destroying them in any order but the reverse of construction could
// leave current pointing at a dead object.
ScriptedPort::~ScriptedPort() { current = previous_; }

void ScriptedPort::BeforeSendReturns(uint32_t status) {
    Step step;
    step.status = status;
    beforeSend_.push_back(step);
}

void ScriptedPort::SendReturns(uint32_t status, uint32_t accepted) {
    Step step;
    step.status = status;
    step.count = accepted;
    send_.push_back(step);
}

void ScriptedPort::SendStoresNothing(uint32_t status) {
    Step step;
    step.status = status;
    // The caller's count stays as it was, and no bytes are added to the command.
    step.storesCount = false;
    send_.push_back(step);
}

void ScriptedPort::ReceiveReturns(uint32_t status, const Bytes &bytes) {
    Step step;
    step.status = status;
    step.bytes = bytes;
    step.count = static_cast<uint32_t>(bytes.size());
    receive_.push_back(step);
}

// The count is independent of the bytes: 3 bytes with count 10 copies at most 3 but reports 10.
void ScriptedPort::ReceiveClaims(uint32_t status, const Bytes &bytes, uint32_t count) {
    Step step;
    step.status = status;
    step.bytes = bytes;
    step.count = count;
    receive_.push_back(step);
}

void ScriptedPort::UnusableAfter(int calls) { unusableAfter_ = calls; }

int ScriptedPort::CallsOf(PortFunction function) const {
    return static_cast<int>(
        std::count_if(calls_.begin(), calls_.end(), [function](const PortCall &call) { return call.function == function; }));
}

std::vector<Bytes> ScriptedPort::Commands() const { return accepted_; }

void ScriptedPort::CountCall() {
    // Counts down to zero once: with 2 set, the second call from now clears Usable, yet that call
    // still plays its step. Zero or less means no limit.
    if (unusableAfter_ > 0 && --unusableAfter_ == 0) {
        api_.Usable = 0;
    }
}

uint32_t DORVEL_CALL ScriptedPort::BeforeSendThunk() {
    ScriptedPort &self = *current;
    PortCall call;
    call.function = PortFunction::BeforeSend;
    self.calls_.push_back(call);
    self.accepted_.emplace_back();
    self.CountCall();
    if (self.beforeSend_.empty()) {
        return 0;
    }
    const Step step = self.beforeSend_.front();
    self.beforeSend_.pop_front();
    return step.status;
}

uint32_t DORVEL_CALL ScriptedPort::SendThunk(const uint8_t *data, uint32_t count, uint32_t *written,
                                             int32_t timeout) {
    ScriptedPort &self = *current;
    PortCall call;
    call.function = PortFunction::Send;
    call.data.assign(data, data + count);
    call.size = count;
    call.timeout = timeout;
    // Read before the step can overwrite it, so the caller's variable must already hold a value.
    call.countOnEntry = *written;
    self.calls_.push_back(call);
    self.CountCall();
    Step step;
    if (!self.send_.empty()) {
        step = self.send_.front();
        self.send_.pop_front();
    }
    if (step.storesCount) {
        *written = step.count == kAcceptAll ? count : step.count;
        // A Send with no BeforeSend ahead of it still needs an entry to append to.
        if (self.accepted_.empty()) {
            self.accepted_.emplace_back();
        }
        // A scripted count may exceed the offer: 12 accepted of 8 offered reports 12 but keeps 8,
        // so data is not read past its end.
        const uint32_t kept = std::min(*written, count);
        self.accepted_.back().insert(self.accepted_.back().end(), data, data + kept);
    }
    return step.status;
}

uint32_t DORVEL_CALL ScriptedPort::ReceiveThunk(uint8_t *buffer, uint32_t capacity, uint32_t *received,
                                                int32_t timeout) {
    ScriptedPort &self = *current;
    PortCall call;
    call.function = PortFunction::Receive;
    call.size = capacity;
    call.timeout = timeout;
    call.countOnEntry = *received;
    self.calls_.push_back(call);
    self.CountCall();
    // Leaves the received count untouched, so the caller sees whatever it stored there.
    if (self.receive_.empty()) {
        return 0;
    }
    const Step step = self.receive_.front();
    self.receive_.pop_front();
    // Bytes beyond capacity are dropped with the step, not kept for the next Receive.
    const std::size_t copied = std::min<std::size_t>(step.bytes.size(), capacity);
    if (copied > 0) {
        std::memcpy(buffer, step.bytes.data(), copied);
    }
    *received = step.count;
    return step.status;
}

}  // namespace testing
}  // namespace dorvel
