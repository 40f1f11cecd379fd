// What the operation tests share: an engine on a scripted port with a
// recording progress callback, the printer's command bytes, value replies,
// and a host record with guard bytes behind it.
#ifndef DORVEL_TESTS_OPERATIONS_OPERATION_FIXTURE_H
#define DORVEL_TESTS_OPERATIONS_OPERATION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorvel.h"
#include "interface/engine.h"
#include "tests/lib/support/fake_platform.h"
#include "tests/lib/support/scripted_port.h"

namespace dorvel {
namespace testing {

using Reports = std::vector<int32_t>;
using Sequence = std::vector<PortFunction>;

// ---- the printer's commands --------------------------------------------

inline Bytes PrinterControl() { return {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}; }
inline Bytes Ring(uint8_t first, uint8_t second) { return {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, first, second}; }
inline Bytes ModeEnter() { return {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}; }
inline Bytes ModeExit() { return {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}; }
inline Bytes ValueRequest(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }
// The printer's setting number of slot i of a BuzzerSetting.
inline uint8_t SettingOf(int slot) { return static_cast<uint8_t>(119 + slot); }

// The printer's value reply: 37 27, the setting number and the value as
// decimal text, separated by 1F and ended by 00.
inline Bytes ValueReply(uint32_t setting, const std::string &value) {
    Bytes reply = {0x37, 0x27};
    for (char digit : std::to_string(setting)) {
        reply.push_back(static_cast<uint8_t>(digit));
    }
    reply.push_back(0x1F);
    for (char digit : value) {
        reply.push_back(static_cast<uint8_t>(digit));
    }
    reply.push_back(0x00);
    return reply;
}
inline Bytes ValueReply(uint32_t setting, uint32_t value) { return ValueReply(setting, std::to_string(value)); }

// The mode-enter acknowledgement on its own.
inline Bytes ModeEnterAck() { return {0x37, 0x20, 0x00}; }

// ---- the host's record ---------------------------------------------------

// A BuzzerSetting of exactly 17 bytes followed by guard bytes that the
// library must never touch. Values are little-endian in the buffer.
class HostRecord {
public:
    static constexpr std::size_t kUsed = 17;
    static constexpr std::size_t kSize = 32;
    static constexpr uint8_t kGuard = 0xEE;

    explicit HostRecord(uint8_t flags) {
        for (std::size_t i = 0; i < 16; ++i) {
            bytes_[i] = static_cast<uint8_t>(0xC0 + i);  // the host's own numbers
        }
        bytes_[16] = flags;
        for (std::size_t i = kUsed; i < kSize; ++i) {
            bytes_[i] = kGuard;
        }
    }

    BuzzerSetting *get() { return reinterpret_cast<BuzzerSetting *>(bytes_); }

    void SetValue(int slot, uint16_t value) {
        bytes_[2 * slot] = static_cast<uint8_t>(value & 0xFF);
        bytes_[2 * slot + 1] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t Value(int slot) const {
        return static_cast<uint16_t>(bytes_[2 * slot] | (bytes_[2 * slot + 1] << 8));
    }
    // The value the host put into slot before any operation.
    static uint16_t HostValue(int slot) {
        return static_cast<uint16_t>((0xC0 + 2 * slot) | ((0xC1 + 2 * slot) << 8));
    }

    Bytes Used() const { return Bytes(bytes_, bytes_ + kUsed); }
    bool GuardsIntact() const {
        for (std::size_t i = kUsed; i < kSize; ++i) {
            if (bytes_[i] != kGuard) {
                return false;
            }
        }
        return true;
    }

private:
    alignas(BuzzerSetting) uint8_t bytes_[kSize];
};

// ---- the fixture -----------------------------------------------------------

class OperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        engine_ = Initialize(port_.api());
        ASSERT_NE(engine_, nullptr);
    }

    void TearDown() override {
        Finalize(&engine_);
        EXPECT_EQ(engine_, nullptr);
        EXPECT_EQ(FakePlatform::LiveBlocks(), 0) << "a heap block was not released";
    }

    void RecordProgress() { ASSERT_EQ(RegisterCallback(engine_, &OnProgress, &reports_), RESULT_OK); }

    static void DORVEL_CALL OnProgress(int32_t percent, void *user) {
        static_cast<Reports *>(user)->push_back(percent);
    }

    CBuzzerEngine *Engine() const { return static_cast<CBuzzerEngine *>(engine_); }

    // The engine's latest reply.
    Bytes ReceiveBuffer() const {
        const CBuzzerEngine *engine = Engine();
        if (engine->m_receiveBuffer == nullptr) {
            return {};
        }
        return Bytes(engine->m_receiveBuffer, engine->m_receiveBuffer + engine->m_receiveLength);
    }

    // Between operations the engine holds its own block and its latest
    // reply, and nothing else.
    void ExpectOnlyEngineBlocks() const {
        const int reply = Engine()->m_receiveBuffer != nullptr ? 1 : 0;
        EXPECT_EQ(FakePlatform::LiveBlocks(), 1 + reply) << "an operation kept a heap block";
    }

    // The port functions called, in order.
    Sequence Calls() const {
        Sequence sequence;
        for (const PortCall &call : port_.calls()) {
            sequence.push_back(call.function);
        }
        return sequence;
    }

    // The commands given to the link: for each BeforeSend, the bytes the
    // first Send call after it was offered (empty when no Send followed).
    std::vector<Bytes> Offered() const {
        std::vector<Bytes> commands;
        bool fresh = false;
        for (const PortCall &call : port_.calls()) {
            if (call.function == PortFunction::BeforeSend) {
                commands.emplace_back();
                fresh = true;
            } else if (call.function == PortFunction::Send && fresh) {
                commands.back() = call.data;
                fresh = false;
            }
        }
        return commands;
    }

    ScriptedPort port_;
    DorvelHandle engine_ = nullptr;
    Reports reports_;
};

// The calls of n commands sent whole, each a BeforeSend and one Send.
inline Sequence SendsOnly(int commands) {
    Sequence sequence;
    for (int i = 0; i < commands; ++i) {
        sequence.push_back(PortFunction::BeforeSend);
        sequence.push_back(PortFunction::Send);
    }
    return sequence;
}

}  // namespace testing
}  // namespace dorvel

#endif
