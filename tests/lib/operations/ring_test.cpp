// TestBuzzerRing through the export: printer-control command 20, the ring
// command, printer-control command 20 again; nothing is read back.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/lib/operations/operation_fixture.h"

namespace dorvel {
namespace testing {
namespace {

using RingTest = OperationTest;

// No reply is scripted, because the ring sequence asks for none; bytes, order, lengths and
// progress are all checked on one successful run.
TEST_F(RingTest, SendsThreeCommandsAndReportsSixTimes) {
    RecordProgress();
    const BuzzerRingParam ring = {0x05, 0x0A};

    EXPECT_EQ(TestBuzzerRing(engine_, &ring), RESULT_OK);

    EXPECT_EQ(Calls(), SendsOnly(3));
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 0);
    const std::vector<Bytes> expected = {PrinterControl(), Ring(0x05, 0x0A), PrinterControl()};
    EXPECT_EQ(port_.Commands(), expected);
    // Literal lengths do not depend on the builder helpers, so a helper and the engine that
    // changed length together would still fail here.
    EXPECT_EQ(port_.Commands()[0].size(), 11U);
    EXPECT_EQ(port_.Commands()[1].size(), 8U);
    EXPECT_EQ(port_.Commands()[2].size(), 11U);
    // Read against the failure table below: 10 and 30 follow the first command, 50 and 70 come
    // before the ring command's send has succeeded, 90 after it, and 100 after the closing
    // command.
    EXPECT_EQ(reports_, (Reports{10, 30, 50, 70, 90, 100}));
    EXPECT_TRUE(FakePlatform::Pauses().empty());
    ExpectOnlyEngineBlocks();
}

class RingParameters : public OperationTest, public ::testing::WithParamInterface<BuzzerRingParam> {};

TEST_P(RingParameters, PassThroughUnchanged) {
    const BuzzerRingParam ring = GetParam();
    // The call takes a pointer, so a copy made beforehand is what reveals a write to the caller's
    // parameters.
    const BuzzerRingParam before = ring;

    EXPECT_EQ(TestBuzzerRing(engine_, &ring), RESULT_OK);

    // ASSERT, because with fewer than two commands the index on the next line would run past the
    // vector.
    ASSERT_EQ(port_.Commands().size(), 3U);
    EXPECT_EQ(port_.Commands()[1], Ring(ring.First, ring.Second));
    EXPECT_EQ(ring.First, before.First);
    EXPECT_EQ(ring.Second, before.Second);
}

// 0x00 and 0xFF are the ends of the byte range: zero must not count as missing, and 255 must not
// be clamped.
INSTANTIATE_TEST_SUITE_P(Values, RingParameters,
                         ::testing::Values(BuzzerRingParam{0x05, 0x0A}, BuzzerRingParam{0x00, 0x00},
                                           BuzzerRingParam{0xFF, 0xFF}));

// One way the ring test can end early.
struct RingFailure {
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    std::function<void(ScriptedPort &)> script;  // what the port does
    // Counted from 1: block 1 belongs to the first command and block 2 to the ring command, so a
    // missing block 2 still leaves one command sent.
    int failAllocation;                          // heap block that fails, 0 for none
    // Expected when a callback is set; the run without one expects an empty list.
    Reports reports;
    // Includes the command whose send failed, but not one whose block could not be had.
    std::vector<Bytes> offered;                  // commands given to the link
    int32_t result;
};

// googletest finds this by argument-dependent lookup, also for a row inside a tuple, and prints
// the name instead of raw bytes.
void PrintTo(const RingFailure &row, std::ostream *out) { *out << row.name; }

std::vector<RingFailure> RingFailures() {
    const Bytes ring = Ring(0x05, 0x0A);
    return {
        {"FirstCommandPortError", [](ScriptedPort &port) { port.SendReturns(0x80000001U, 0); }, 0, {},
         {PrinterControl()}, RESULT_PORT_ERROR},
        {"FirstCommandBlockMissing", [](ScriptedPort &) {}, 1, {}, {}, RESULT_OUT_OF_MEMORY},
        {"RingBlockMissing", [](ScriptedPort &) {}, 2, {10, 30}, {PrinterControl()}, RESULT_OUT_OF_MEMORY},
        {"RingSendOutOfMemory",
         [](ScriptedPort &port) {
             port.SendReturns(0);
             // Ends in the same result as the missing ring block above; the offered ring command
             // and the reports 50 and 70 tell the two apart.
             port.SendReturns(0x80000004U, 0);
         },
         0, {10, 30, 50, 70}, {PrinterControl(), ring}, RESULT_OUT_OF_MEMORY},
        {"SecondCommandCommunicationError",
         [](ScriptedPort &port) {
             port.SendReturns(0);
             port.SendReturns(0);
             // The two successes before it use up the first two sends, so this error meets the
             // closing command: 90 has been reported, 100 has not.
             port.SendReturns(0x80000005U, 0);
         },
         0, {10, 30, 50, 70, 90}, {PrinterControl(), ring, PrinterControl()}, RESULT_COMMUNICATION_ERROR},
    };
}

class RingFails : public OperationTest, public ::testing::WithParamInterface<std::tuple<RingFailure, bool>> {};

TEST_P(RingFails, StopsAtTheFailingStep) {
    const RingFailure &row = std::get<0>(GetParam());
    const bool withCallback = std::get<1>(GetParam());
    // The callback must not change the path: result and offered commands are compared in both
    // runs, and only the reports differ.
    if (withCallback) {
        RecordProgress();
    }
    row.script(port_);
    FakePlatform::FailAllocation(row.failAllocation);
    const BuzzerRingParam ring = {0x05, 0x0A};

    EXPECT_EQ(TestBuzzerRing(engine_, &ring), row.result);

    EXPECT_EQ(Offered(), row.offered);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 0);
    EXPECT_EQ(reports_, withCallback ? row.reports : Reports{});
    ExpectOnlyEngineBlocks();
}

INSTANTIATE_TEST_SUITE_P(Table, RingFails, ::testing::Combine(::testing::ValuesIn(RingFailures()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RingFailure, bool>> &param) {
                             return std::get<0>(param.param).name +
                                    (std::get<1>(param.param) ? "WithCallback" : "WithoutCallback");
                         });

// A ring test neither reads nor discards the reply an earlier read left in
// the engine, whether it succeeds or fails.
class RingKeepsReply : public OperationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RingKeepsReply, ReceiveBufferUntouched) {
    const bool ringSucceeds = GetParam();
    // Flag 0x04 selects slot 2, whose setting number is 119 + 2 = 121, so this is the reply that
    // read accepts.
    const Bytes reply = ValueReply(121, 5);
    port_.ReceiveReturns(0, reply);
    HostRecord record(0x04);
    ASSERT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_OK);
    ASSERT_EQ(ReceiveBuffer(), reply);
    // The address is kept as well as the bytes, since a new buffer holding an equal reply would
    // pass a comparison of contents alone.
    const uint8_t *const buffer = Engine()->m_receiveBuffer;

    // Covers the opening printer-control command, so that an error queued next lands on the ring
    // command.
    port_.SendReturns(0);
    if (!ringSucceeds) {
        port_.SendReturns(0x80000004U, 0);  // the ring command fails
    }
    const BuzzerRingParam ring = {0x01, 0x02};
    EXPECT_EQ(TestBuzzerRing(engine_, &ring), ringSucceeds ? RESULT_OK : RESULT_OUT_OF_MEMORY);

    EXPECT_EQ(Engine()->m_receiveBuffer, buffer);
    EXPECT_EQ(ReceiveBuffer(), reply);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 1);  // the read's only
    ExpectOnlyEngineBlocks();
}

INSTANTIATE_TEST_SUITE_P(Outcome, RingKeepsReply, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "Success" : "RingSendFails");
                         });

}  // namespace
}  // namespace testing
}  // namespace dorvel
