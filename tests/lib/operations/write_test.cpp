// SetBuzzerSetting through the export: printer-control command 20, the
// mode-enter command and its acknowledgement, one set-values command, the
// mode-exit command; the first failure ends the write and no mode-exit
// command follows it; the host's record is only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/lib/operations/operation_fixture.h"

namespace dorvel {
namespace testing {
namespace {

// By the failure table below, 10 follows the printer-control command, 30 the acknowledgement, 80
// the set-values command and 100 the mode-exit command.
const Reports kAllReports = {10, 30, 80, 100};
// The set-values command for value 0 = 0102 alone.
const Bytes kSetValue0 = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x77, 0x02, 0x01};

// The port calls of a write that goes all the way.
Sequence FullWrite() {
    using F = PortFunction;
    return {F::BeforeSend, F::Send, F::BeforeSend, F::Send, F::Receive, F::BeforeSend, F::Send, F::BeforeSend, F::Send};
}

using WriteTest = OperationTest;

TEST_F(WriteTest, OneValueSendsFourCommandsWithOneReceive) {
    RecordProgress();
    port_.ReceiveReturns(0, ModeEnterAck());
    HostRecord record(0x01);
    // The two bytes differ so that a swap would show: 0x0102 goes out low byte first, as 0x02,
    // 0x01.
    record.SetValue(0, 0x0102);
    const Bytes before = record.Used();

    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_OK);

    // Spelled out in bytes instead of built with the helpers, so this test also holds the engine
    // to the form that the other tests take from PrinterControl, ModeEnter and ModeExit.
    const std::vector<Bytes> expected = {
        {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00},
        {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E},
        {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x77, 0x02, 0x01},
        {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54},
    };
    EXPECT_EQ(port_.Commands(), expected);
    EXPECT_EQ(Calls(), FullWrite());  // the one Receive between mode-enter and set-values
    EXPECT_EQ(reports_, kAllReports);
    EXPECT_EQ(record.Used(), before);
    EXPECT_TRUE(record.GuardsIntact());
    EXPECT_EQ(ReceiveBuffer(), ModeEnterAck());  // the sequence's only reply stays
    EXPECT_TRUE(FakePlatform::Pauses().empty());
    ExpectOnlyEngineBlocks();
}

TEST_F(WriteTest, AllEightFlagsMakeOneThirtyByteCommand) {
    port_.ReceiveReturns(0, ModeEnterAck());
    HostRecord record(0xFF);
    // 0x19 is 25: the 0x05 byte plus eight records of three bytes. With the five bytes up to and
    // including the length, that makes 30.
    Bytes setValues = {0x1D, 0x28, 0x45, 0x19, 0x00, 0x05};
    for (int slot = 0; slot < 8; ++slot) {
        // Slot 0 gets 0x1120 and slot 7 gets 0x8827. No two slots share a value and no value has
        // equal halves, so mixed-up slots or swapped bytes change the command.
        const uint16_t value = static_cast<uint16_t>(((0x11 * (slot + 1)) << 8) | (0x20 + slot));
        record.SetValue(slot, value);
        setValues.push_back(SettingOf(slot));
        setValues.push_back(static_cast<uint8_t>(value & 0xFF));
        setValues.push_back(static_cast<uint8_t>(value >> 8));
    }
    const Bytes before = record.Used();

    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_OK);

    const std::vector<Bytes> commands = port_.Commands();
    ASSERT_EQ(commands.size(), 4U);
    const Bytes &sent = commands[2];
    // Must stop the test on a mismatch, because the loop below indexes up to 6 + 3 * 7 = 27.
    ASSERT_EQ(sent.size(), 30U);
    EXPECT_EQ(sent[3], 0x19);
    EXPECT_EQ(sent[4], 0x00);
    for (int slot = 0; slot < 8; ++slot) {
        // Checks the setting numbers without SettingOf, which built the expected bytes: slot 0 has
        // 0x77 at index 6, slot 7 has 0x7E at index 27.
        EXPECT_EQ(sent[static_cast<std::size_t>(6 + 3 * slot)], 0x77 + slot) << "record " << slot;
    }
    EXPECT_EQ(sent, setValues);
    EXPECT_EQ(commands[3], ModeExit());
    EXPECT_EQ(record.Used(), before);
}

// Slots without a flag leave no gap: two records make a length of 1 + 2 * 3 = 7, and slot 7
// follows slot 0 directly.
TEST_F(WriteTest, FirstAndLastFlagsOnly) {
    port_.ReceiveReturns(0, ModeEnterAck());
    HostRecord record(0x81);
    record.SetValue(0, 0x0102);
    // The largest 16-bit value is sent like any other, as 0xFF, 0xFF.
    record.SetValue(7, 0xFFFF);

    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_OK);

    ASSERT_EQ(port_.Commands().size(), 4U);
    EXPECT_EQ(port_.Commands()[2], (Bytes{0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x77, 0x02, 0x01, 0x7E, 0xFF, 0xFF}));
}

TEST_F(WriteTest, FindsTheAcknowledgementAmongOtherBytes) {
    RecordProgress();
    // The acknowledgement 0x37, 0x20, 0x00 starts at index 1, with one other byte on either side.
    // Its three bytes must be adjacent: the failure table has a reply with an extra 0x20 between
    // them, and that one is refused.
    port_.ReceiveReturns(0, {0x41, 0x37, 0x20, 0x00, 0x42});
    HostRecord record(0x01);
    record.SetValue(0, 0x0102);

    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_OK);

    EXPECT_EQ(Calls(), FullWrite());
    EXPECT_EQ(port_.Commands(), (std::vector<Bytes>{PrinterControl(), ModeEnter(), kSetValue0, ModeExit()}));
    EXPECT_EQ(reports_, kAllReports);
}

// Only the bytes of the one Receive call that first delivers any make the
// reply: an acknowledgement split over two calls is never seen.
TEST_F(WriteTest, AcknowledgementSplitOverTwoReceivesIsNotSeen) {
    RecordProgress();
    // The same code without bytes makes the engine ask again, as the ReplyNeverArrives row shows;
    // here two bytes came with it, so the waiting ends and they are judged as the whole reply.
    port_.ReceiveReturns(0x80000003U, {0x37, 0x20});
    port_.ReceiveReturns(0, {0x00});
    HostRecord record(0x01);
    record.SetValue(0, 0x0102);

    // Not RESULT_NO_REPLY, because bytes did arrive; they just hold no acknowledgement.
    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_COMMUNICATION_ERROR);

    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 1);
    EXPECT_EQ(Offered(), (std::vector<Bytes>{PrinterControl(), ModeEnter()}));
    EXPECT_EQ(reports_, (Reports{10}));
    // The incomplete reply stays in the engine after the failure.
    EXPECT_EQ(ReceiveBuffer(), (Bytes{0x37, 0x20}));
}

// One way a write can end early.
struct WriteFailure {
    std::string name;
    uint8_t flags;
    std::function<void(ScriptedPort &)> script;
    // Which block is the set-values one depends on the flags: the first when no flag is set, the
    // second with one flag. Either way it is taken before anything is sent, so both rows expect no
    // command and no report.
    int failAllocation;  // heap block that fails, 0 for none
    Reports reports;
    // A command whose send fails is listed too, and one that is tried again is listed once. When
    // BeforeSend fails, the row expects one empty entry, not an empty list.
    std::vector<Bytes> offered;  // commands given to the link
    int receives;
    int pauses;
    int32_t result;
};

void PrintTo(const WriteFailure &row, std::ostream *out) { *out << row.name; }

// Send results are used up in order, so queuing successes first moves the next queued error to a
// later command: after Sends(port, 2) it meets the third, the set-values command.
void Sends(ScriptedPort &port, int whole) {
    for (int i = 0; i < whole; ++i) {
        port.SendReturns(0);
    }
}

std::vector<WriteFailure> WriteFailures() {
    const Bytes pc = PrinterControl();
    const Bytes enter = ModeEnter();
    const Bytes exit = ModeExit();
    return {
        {"NoFlag", 0x00, [](ScriptedPort &) {}, 0, {}, {}, 0, 0, RESULT_NO_COMMAND},
        // The set-values block is taken before the encoder finds the list
        // empty, so without a flag a missing block is what the host sees.
        {"NoFlagBlockMissing", 0x00, [](ScriptedPort &) {}, 1, {}, {}, 0, 0, RESULT_OUT_OF_MEMORY},
        {"SetValuesBlockMissing", 0x01, [](ScriptedPort &) {}, 2, {}, {}, 0, 0, RESULT_OUT_OF_MEMORY},
        {"FirstCommandSendFails", 0x01, [](ScriptedPort &port) { port.SendReturns(0x80000001U, 0); }, 0, {}, {pc}, 0,
         0, RESULT_PORT_ERROR},
        {"FirstCommandBeforeSendFails", 0x01, [](ScriptedPort &port) { port.BeforeSendReturns(0x80000003U); }, 0, {},
         {{}}, 0, 0, RESULT_NO_REPLY},
        {"ModeEnterSendFails", 0x01,
         [](ScriptedPort &port) {
             Sends(port, 1);
             // The second send is the mode-enter command. It fails before any reply is asked for,
             // hence no Receive in this row.
             port.SendReturns(0x80000009U, 0);
         },
         0, {10}, {pc, enter}, 0, 0, RESULT_COMMUNICATION_ERROR},
        {"NoReplyByte", 0x01, [](ScriptedPort &port) { port.ReceiveReturns(0, {}); }, 0, {10}, {pc, enter}, 1, 0,
         RESULT_NO_REPLY},
        {"ReplyNeverArrives", 0x01,
         [](ScriptedPort &port) {
             // Sixteen empty receives use up the engine's patience. The NoReplyByte row differs:
             // there Receive returns 0 without a byte, and one call is enough to give up.
             for (int i = 0; i < 16; ++i) {
                 port.ReceiveReturns(0x80000003U, {});
             }
             port.ReceiveReturns(0, ModeEnterAck());  // never asked for
         },
         0, {10}, {pc, enter}, 16, 0, RESULT_NO_REPLY},
        {"ReceiveFails", 0x01, [](ScriptedPort &port) { port.ReceiveReturns(0x80000001U, ModeEnterAck()); }, 0, {10},
         {pc, enter}, 1, 0, RESULT_PORT_ERROR},
        {"ReplyWithoutAcknowledgement", 0x01,
         [](ScriptedPort &port) { port.ReceiveReturns(0, {0x37, 0x20, 0x20, 0x00}); }, 0, {10}, {pc, enter}, 1, 0,
         RESULT_COMMUNICATION_ERROR},
        {"SetValuesSendFails", 0x01,
         [](ScriptedPort &port) {
             // Replies and send results are queued apart, so the acknowledgement can be scripted
             // before the sends that precede it in the run.
             port.ReceiveReturns(0, ModeEnterAck());
             Sends(port, 2);
             port.SendReturns(0x80000002U, 0);
         },
         0, {10, 30}, {pc, enter, kSetValue0}, 1, 0, RESULT_PORT_ERROR},
        {"ModeExitStaysBusy", 0x01,
         [](ScriptedPort &port) {
             port.ReceiveReturns(0, ModeEnterAck());
             Sends(port, 3);
             // Six busy answers to the one mode-exit command go with five pauses: the engine waits
             // between tries and not after the last.
             for (int i = 0; i < 6; ++i) {
                 port.SendReturns(0x80000007U, 0);
             }
         },
         0, {10, 30, 80}, {pc, enter, kSetValue0, exit}, 1, 5, RESULT_COMMUNICATION_ERROR},
    };
}

class WriteFails : public OperationTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFails, StopsAtTheFailingStepWithoutModeExit) {
    const WriteFailure &row = GetParam();
    RecordProgress();
    row.script(port_);
    HostRecord record(row.flags);
    // Set in every row, also in those without a flag, where the value must not lead to a command.
    record.SetValue(0, 0x0102);
    const Bytes before = record.Used();
    FakePlatform::FailAllocation(row.failAllocation);

    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), row.result);

    EXPECT_EQ(Offered(), row.offered);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), row.receives);
    EXPECT_EQ(reports_, row.reports);
    // Checks number and length of the pauses at once: the parentheses build row.pauses copies of
    // 500, where braces would make a list of two numbers.
    EXPECT_EQ(FakePlatform::Pauses(), std::vector<uint32_t>(static_cast<std::size_t>(row.pauses), 500U));
    const std::vector<Bytes> offered = Offered();
    // In the excluded row the mode-exit command is itself the failing step, so it is rightly
    // offered. The exception goes by the row's name, so renaming the row means changing this
    // string as well.
    if (row.name != "ModeExitStaysBusy") {
        EXPECT_EQ(std::count(offered.begin(), offered.end(), ModeExit()), 0) << "a mode-exit command followed a failure";
    }
    // A failed write must leave the host's record as it was, just like a successful one.
    EXPECT_EQ(record.Used(), before);
    EXPECT_TRUE(record.GuardsIntact());
    ExpectOnlyEngineBlocks();
}

// The row names serve as test names, so they must be unique and valid in an identifier.
INSTANTIATE_TEST_SUITE_P(Table, WriteFails, ::testing::ValuesIn(WriteFailures()),
                         [](const ::testing::TestParamInfo<WriteFailure> &param) { return param.param.name; });

}  // namespace
}  // namespace testing
}  // namespace dorvel
