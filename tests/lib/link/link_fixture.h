// One engine on a scripted port for the link's tests. Every Send call also
// records how many pauses had been taken when it started, so a test can
// tell which calls a pause came before. Every heap block taken during a
// test must be back when it ends.
#ifndef DORVEL_TESTS_LINK_LINK_FIXTURE_H
#define DORVEL_TESTS_LINK_LINK_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorvel.h"
#include "interface/engine.h"
#include "link/port_link.h"
#include "tests/lib/support/fake_platform.h"
#include "tests/lib/support/scripted_port.h"

namespace dorvel {
namespace testing {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        liveAtStart_ = FakePlatform::LiveBlocks();
        handle_ = Initialize(port_.api());
        ASSERT_NE(handle_, nullptr);
        engine_ = static_cast<CBuzzerEngine *>(handle_);
        scriptedSend_ = port_.api()->Send;
        pausesAtSend_.clear();
        port_.api()->Send = &CountingSend;
    }

    void TearDown() override {
        Finalize(&handle_);
        EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_);
    }

    // The Send calls in the order they were made.
    std::vector<PortCall> SendCalls() const {
        std::vector<PortCall> sends;
        for (const PortCall &call : port_.calls()) {
            if (call.function == PortFunction::Send) {
                sends.push_back(call);
            }
        }
        return sends;
    }

    Bytes Reply() const {
        if (engine_->m_receiveBuffer == nullptr) {
            return Bytes();
        }
        return Bytes(engine_->m_receiveBuffer, engine_->m_receiveBuffer + engine_->m_receiveLength);
    }

    inline static std::vector<std::size_t> pausesAtSend_;

    ScriptedPort port_;
    DorvelHandle handle_ = nullptr;
    CBuzzerEngine *engine_ = nullptr;
    int liveAtStart_ = 0;

private:
    static uint32_t DORVEL_CALL CountingSend(const uint8_t *data, uint32_t count, uint32_t *written,
                                             int32_t timeout) {
        pausesAtSend_.push_back(FakePlatform::Pauses().size());
        return scriptedSend_(data, count, written, timeout);
    }

    inline static PortSendFn scriptedSend_ = nullptr;
};

// A failure status a port function returns and the result it ends the
// operation with.
struct StatusRow {
    uint32_t status;
    int32_t result;
};

// Every failure status and its result, in order, but the one the function
// under test does not fail on (Receive retries 0x80000003, Send 0x80000007).
inline std::vector<StatusRow> FailureStatusesBut(uint32_t retried) {
    static const StatusRow kAll[] = {
        {0x80000000U, RESULT_FAILURE},
        {0x80000001U, RESULT_PORT_ERROR},
        {0x80000002U, RESULT_PORT_ERROR},
        {0x80000003U, RESULT_NO_REPLY},
        {0x80000004U, RESULT_OUT_OF_MEMORY},
        {0x80000005U, RESULT_COMMUNICATION_ERROR},
        {0x80000006U, RESULT_COMMUNICATION_ERROR},
        {0x80000007U, RESULT_COMMUNICATION_ERROR},
        {0x80000008U, RESULT_COMMUNICATION_ERROR},
        {0x80000009U, RESULT_COMMUNICATION_ERROR},
        {0x8000000AU, RESULT_COMMUNICATION_ERROR},
        {0x8000000BU, RESULT_FAILURE},
        {0x00000001U, RESULT_FAILURE},
        {0xFFFFFFFFU, RESULT_FAILURE},
    };
    std::vector<StatusRow> rows;
    for (const StatusRow &row : kAll) {
        if (row.status != retried) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Eight upper-case hex digits, for test names.
inline std::string Hex(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xFU];
    }
    return text;
}

}  // namespace testing
}  // namespace dorvel

#endif
