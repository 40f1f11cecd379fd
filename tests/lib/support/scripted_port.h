// A port table for tests: it records every call with its arguments and the
// bytes sent, and plays back scripted statuses, counts and bytes, one step
// per call of each function. Port functions take no context, so one
// ScriptedPort is current at a time (the latest constructed).
#ifndef DORVEL_TESTS_SUPPORT_SCRIPTED_PORT_H
#define DORVEL_TESTS_SUPPORT_SCRIPTED_PORT_H

#include <cstdint>
#include <deque>
#include <vector>

#include "dorvel.h"

namespace dorvel {
namespace testing {

using Bytes = std::vector<uint8_t>;

enum class PortFunction { BeforeSend, Send, Receive };

struct PortCall {
    PortFunction function;
    Bytes data;          // Send: the bytes offered
    uint32_t size = 0;   // Send: count; Receive: capacity
    int32_t timeout = 0;
    uint32_t countOnEntry = 0;  // what *count held when the call started
};

// Accept every byte offered.
constexpr uint32_t kAcceptAll = 0xFFFFFFFFU;

class ScriptedPort {
public:
    ScriptedPort();
    ~ScriptedPort();
    ScriptedPort(const ScriptedPort &) = delete;
    ScriptedPort &operator=(const ScriptedPort &) = delete;

    PortApi *api() { return &api_; }

    // Scripts the next call of BeforeSend. Unscripted calls return 0.
    void BeforeSendReturns(uint32_t status);
    // Scripts the next Send call: its status and how many bytes it accepts
    // (kAcceptAll for all offered; more than offered to play a faulty port).
    // Unscripted calls accept everything with status 0.
    void SendReturns(uint32_t status, uint32_t accepted = kAcceptAll);
    // Scripts the next Send call to store no count at all.
    void SendStoresNothing(uint32_t status);
    // Scripts the next Receive call: status and the bytes it delivers.
    // Unscripted calls return 0 with no byte.
    void ReceiveReturns(uint32_t status, const Bytes &bytes = {});
    // Scripts the next Receive call to store count while copying bytes.
    void ReceiveClaims(uint32_t status, const Bytes &bytes, uint32_t count);
    // After this many more port calls (of any function) Usable turns 0.
    void UnusableAfter(int calls);

    const std::vector<PortCall> &calls() const { return calls_; }
    int CallsOf(PortFunction function) const;
    // The bytes given to Send, joined per command: a BeforeSend starts a new
    // command. Only bytes the port accepted are counted.
    std::vector<Bytes> Commands() const;

private:
    struct Step {
        uint32_t status = 0;
        uint32_t count = kAcceptAll;
        Bytes bytes;
        bool storesCount = true;
    };

    static uint32_t DORVEL_CALL BeforeSendThunk();
    static uint32_t DORVEL_CALL SendThunk(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout);
    static uint32_t DORVEL_CALL ReceiveThunk(uint8_t *buffer, uint32_t capacity, uint32_t *received,
                                             int32_t timeout);
    void CountCall();

    PortApi api_{};
    std::deque<Step> beforeSend_;
    std::deque<Step> send_;
    std::deque<Step> receive_;
    std::vector<PortCall> calls_;
    std::vector<Bytes> accepted_;  // accepted bytes per command
    int unusableAfter_ = -1;
    ScriptedPort *previous_ = nullptr;
};

}  // namespace testing
}  // namespace dorvel

#endif
