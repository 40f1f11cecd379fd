// A PortApi whose functions call a PrinterModel directly, in the caller's
// thread: what the library sends goes to PrinterModel::Write, and Receive
// delivers the model's queued reply chunks, one chunk (at most the capacity
// asked for) per call. Portable standard C++17.
//
//   dorvel::sim::PrinterModel printer;
//   dorvel::sim::InProcessPort port(printer);
//   DorvelHandle engine = Initialize(port.api());
//   ...
//   Finalize(&engine);     // before the port goes out of scope
//
// Several ports: port functions take no context pointer, so every port takes
// a slot of the pool of port functions (dorvel_common/port_pool.h), whose
// functions are its own; the constructor takes a free slot and the
// destructor gives it back. As many ports as the pool has slots may exist
// at once and be used from different threads at the same time (one thread
// per port at a time, as the library does); the constructor throws
// std::runtime_error when every slot is taken. Several ports may share one
// model.
//
// What the port functions do, with the model's Faults:
//   BeforeSend  returns 0.
//   Send        busySends: kPortBusy accepting nothing (one used up per call);
//               maxWriteBytes: accepts at most that many bytes; otherwise
//               accepts every byte; the accepted bytes go to the model.
//   Receive     delivers the front reply chunk (up to capacity) with status 0.
//               A chunk becomes readable once Receive has waited replyDelayMs
//               for it; one call waits at most receiveWaitMs and returns
//               kPortNothingYet with no byte when nothing is readable by then
//               (so with no reply the library gives up after 16 calls).
//               Waiting is simulated (counted in WaitedMs, no real time
//               passes) unless realTime is set.
//   every call  counts; with unusableAfterCalls = N, Usable turns 0 once N
//               calls have been made. A call made while Usable is 0 returns
//               kPortUnusable and moves no byte.
#ifndef DORVEL_SIM_IN_PROCESS_PORT_H
#define DORVEL_SIM_IN_PROCESS_PORT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "dorvel.h"
#include "dorvel_common/port_pool.h"
#include "dorvel_sim/printer_model.h"

namespace dorvel {
namespace sim {

struct InProcessPortOptions {
    bool realTime = false;        // really sleep while Receive waits
    uint32_t receiveWaitMs = 100; // the longest one Receive call waits for a reply
    // false: the port takes no slot and api() has no functions; its owner
    // calls DoSend, DoReceive and DoBeforeSend through port functions of
    // its own (as the ports library does, from its own slot of the pool).
    bool slotTable = true;
};

class InProcessPort : private dorvel::common::PooledPort {
public:
    explicit InProcessPort(PrinterModel &model, InProcessPortOptions options = {});
    ~InProcessPort();
    InProcessPort(const InProcessPort &) = delete;
    InProcessPort &operator=(const InProcessPort &) = delete;

    // The table to hand to Initialize; valid as long as the port lives.
    PortApi *api() { return &api_; }
    PrinterModel &model() const { return model_; }
    // The port's slot of the pool; the pool's number of slots when it has
    // none (slotTable false).
    size_t slot() const { return slot_.index(); }

    // Sets Usable (call it only while no operation runs on the port).
    void SetUsable(bool usable) { api_.Usable = usable ? 1U : 0U; }

    uint64_t Calls() const { return calls_.load(); }          // every port call
    uint64_t SendCalls() const { return sendCalls_.load(); }
    uint64_t ReceiveCalls() const { return receiveCalls_.load(); }
    uint64_t BeforeSendCalls() const { return beforeSendCalls_.load(); }
    uint64_t WaitedMs() const { return waitedMs_.load(); }    // time Receive spent waiting

    // The free slots of the pool (the slots other ports take count too).
    static size_t FreeSlots();

    // The port functions of this port; its slot's functions call them.
    uint32_t DoBeforeSend();
    uint32_t DoSend(const uint8_t *data, uint32_t count, uint32_t *written);
    uint32_t DoReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received);

private:
    uint32_t BeforeSend() override { return DoBeforeSend(); }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override {
        return DoSend(data, count, written);
    }
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        return DoReceive(buffer, capacity, received);
    }
    bool CountCall();  // false when the port is not usable
    void Wait(uint32_t ms);

    PrinterModel &model_;
    InProcessPortOptions options_;
    PortApi api_{};
    dorvel::common::PortSlot slot_;
    std::mutex receiveMutex_;
    uint32_t frontWaitedMs_ = 0;  // how long Receive has waited for the front chunk
    std::atomic<uint64_t> calls_{0};
    std::atomic<uint64_t> sendCalls_{0};
    std::atomic<uint64_t> receiveCalls_{0};
    std::atomic<uint64_t> beforeSendCalls_{0};
    std::atomic<uint64_t> waitedMs_{0};
};

}  // namespace sim
}  // namespace dorvel

#endif
