// GetBuzzerSetting through the export: one value request and one reply per
// flagged slot, in slot order, going on past a failed slot; nine progress
// reports on every run; only values read successfully reach the record.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/lib/operations/operation_fixture.h"

namespace dorvel {
namespace testing {
namespace {

const Reports kNineReports = {0, 12, 25, 37, 50, 62, 75, 87, 100};

// What the printer answers for slot i when all goes well.
uint16_t PrinterValue(int slot) { return static_cast<uint16_t>(1000 + 111 * slot); }

using ReadTest = OperationTest;

TEST_F(ReadTest, NoFlagReadsNothing) {
    RecordProgress();
    HostRecord record(0x00);
    const Bytes before = record.Used();

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_OK);

    EXPECT_TRUE(port_.calls().empty());
    EXPECT_EQ(reports_, kNineReports);
    EXPECT_EQ(record.Used(), before);
    EXPECT_TRUE(record.GuardsIntact());
}

TEST_F(ReadTest, OneFlagSendsOneRequestAndStoresTheValue) {
    RecordProgress();
    port_.ReceiveReturns(0, {0x37, 0x27, 0x31, 0x32, 0x31, 0x1F, 0x35, 0x00});
    HostRecord record(0x04);
    Bytes expected = record.Used();
    expected[4] = 0x05;
    expected[5] = 0x00;

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_OK);

    EXPECT_EQ(Calls(), (Sequence{PortFunction::BeforeSend, PortFunction::Send, PortFunction::Receive}));
    EXPECT_EQ(port_.Commands(), (std::vector<Bytes>{{0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x79}}));
    EXPECT_EQ(record.Value(2), 5);
    EXPECT_EQ(record.Used(), expected);  // values 0, 1, 3 to 7 and the flag byte as the host wrote them
    EXPECT_TRUE(record.GuardsIntact());
    EXPECT_EQ(reports_, kNineReports);
    ExpectOnlyEngineBlocks();
}

// How one flagged slot's read goes.
enum class Slot {
    Ok,            // the printer answers with its value
    OtherSetting,  // a well-formed reply for setting number + 4: -50
    NoByte,        // Receive ends with no byte: -64
    BadReply,      // a reply without its separator: -9991
    SendFails,     // Send reports 0x80000001: -60, and nothing is received
    ReceiveFails,  // Receive reports 0x80000002 with a good reply: -60
};

struct ReadCase {
    std::string name;
    uint8_t flags;
    std::map<int, Slot> failures;  // slots that do not go well
    int32_t result;
};

void PrintTo(const ReadCase &row, std::ostream *out) { *out << row.name; }

// Scripts the port for every flagged slot of row.
void ScriptRead(ScriptedPort &port, const ReadCase &row) {
    for (int slot = 0; slot < 8; ++slot) {
        if ((row.flags & (1 << slot)) == 0) {
            continue;
        }
        const auto found = row.failures.find(slot);
        const Slot how = found == row.failures.end() ? Slot::Ok : found->second;
        const Bytes good = ValueReply(SettingOf(slot), PrinterValue(slot));
        port.SendReturns(how == Slot::SendFails ? 0x80000001U : 0U, how == Slot::SendFails ? 0 : kAcceptAll);
        switch (how) {
            case Slot::Ok:
                port.ReceiveReturns(0, good);
                break;
            case Slot::OtherSetting:
                port.ReceiveReturns(0, ValueReply(SettingOf(slot) + 4U, PrinterValue(slot)));
                break;
            case Slot::NoByte:
                port.ReceiveReturns(0, {});
                break;
            case Slot::BadReply:
                port.ReceiveReturns(0, {0x37, 0x27, 0x31, 0x31, 0x39, 0x33, 0x00});
                break;
            case Slot::SendFails:
                break;
            case Slot::ReceiveFails:
                port.ReceiveReturns(0x80000002U, good);
                break;
        }
    }
}

class ReadTable : public OperationTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTable, ReadsEveryFlaggedSlotAndKeepsTheLastFailure) {
    const ReadCase &row = GetParam();
    RecordProgress();
    ScriptRead(port_, row);
    HostRecord record(row.flags);

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), row.result);

    Bytes expected = HostRecord(row.flags).Used();  // what the host wrote
    Sequence calls;
    std::vector<Bytes> requests;
    for (int slot = 0; slot < 8; ++slot) {
        if ((row.flags & (1 << slot)) == 0) {
            continue;
        }
        requests.push_back(ValueRequest(SettingOf(slot)));
        calls.push_back(PortFunction::BeforeSend);
        calls.push_back(PortFunction::Send);
        const bool failed = row.failures.count(slot) != 0;
        if (!failed || row.failures.at(slot) != Slot::SendFails) {
            calls.push_back(PortFunction::Receive);
        }
        if (!failed) {
            const auto at = static_cast<std::size_t>(2 * slot);
            expected[at] = static_cast<uint8_t>(PrinterValue(slot) & 0xFF);
            expected[at + 1] = static_cast<uint8_t>(PrinterValue(slot) >> 8);
        }
    }
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(Offered(), requests);  // value requests only, in slot order
    for (const Bytes &command : Offered()) {
        EXPECT_NE(command, PrinterControl());
        EXPECT_NE(command, ModeEnter());
        EXPECT_NE(command, ModeExit());
    }
    EXPECT_EQ(record.Used(), expected);  // all 17 bytes, the flag byte included
    EXPECT_TRUE(record.GuardsIntact());
    EXPECT_EQ(reports_, kNineReports);
    ExpectOnlyEngineBlocks();
}

// A host that reads slot by slot, one call with one flag each in slot order
// (as dorvel's get does, to know every slot's result), makes the very same
// port calls, with the same bytes, as one call with all the flags; the last
// failure among its calls is what the one call returns.
TEST_P(ReadTable, SlotBySlotMakesTheSamePortCallsAsOneRead) {
    const ReadCase &row = GetParam();
    ScriptRead(port_, row);
    ScriptRead(port_, row);
    HostRecord whole(row.flags);
    EXPECT_EQ(GetBuzzerSetting(engine_, whole.get()), row.result);
    const std::size_t oneRead = port_.calls().size();

    int32_t last = RESULT_OK;
    for (int slot = 0; slot < 8; ++slot) {
        if ((row.flags & (1 << slot)) == 0) {
            continue;
        }
        BuzzerSetting one{};
        one.Flags = static_cast<uint8_t>(1U << slot);
        const int32_t result = GetBuzzerSetting(engine_, &one);
        EXPECT_EQ(result != RESULT_OK, row.failures.count(slot) != 0) << "slot " << slot;
        if (result != RESULT_OK) {
            last = result;
        } else {
            EXPECT_EQ(one.Value[slot], PrinterValue(slot)) << "slot " << slot;
        }
    }
    EXPECT_EQ(last, row.result);

    const std::vector<PortCall> &calls = port_.calls();
    ASSERT_EQ(calls.size(), 2 * oneRead);
    for (std::size_t i = 0; i < oneRead; ++i) {
        const PortCall &first = calls[i];
        const PortCall &second = calls[oneRead + i];
        EXPECT_EQ(second.function, first.function) << "call " << i;
        EXPECT_EQ(second.data, first.data) << "call " << i;
        EXPECT_EQ(second.size, first.size) << "call " << i;
        EXPECT_EQ(second.timeout, first.timeout) << "call " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTable,
    ::testing::Values(
        ReadCase{"AllFlagsAllAnswered", 0xFF, {}, RESULT_OK},
        ReadCase{"OtherSettingInThreeNoByteInSix", 0xFF, {{3, Slot::OtherSetting}, {6, Slot::NoByte}},
                 RESULT_NO_REPLY},
        ReadCase{"NoByteInThreeOtherSettingInSix", 0xFF, {{3, Slot::NoByte}, {6, Slot::OtherSetting}},
                 RESULT_COMMUNICATION_ERROR},
        ReadCase{"OnlySlotOneBadReply", 0xFF, {{1, Slot::BadReply}}, RESULT_BAD_REPLY},
        ReadCase{"SendFailsFirstBadReplyLast", 0xFF, {{0, Slot::SendFails}, {7, Slot::BadReply}}, RESULT_BAD_REPLY},
        ReadCase{"BadReplyFirstSendFailsLast", 0xFF, {{0, Slot::BadReply}, {7, Slot::SendFails}}, RESULT_PORT_ERROR},
        ReadCase{"ReceiveFailsThenOtherSetting", 0xFF, {{2, Slot::ReceiveFails}, {5, Slot::OtherSetting}},
                 RESULT_COMMUNICATION_ERROR},
        ReadCase{"EveryFlaggedSlotFails", 0x0F,
                 {{0, Slot::NoByte}, {1, Slot::BadReply}, {2, Slot::SendFails}, {3, Slot::ReceiveFails}},
                 RESULT_PORT_ERROR},
        ReadCase{"MixedFlagsAllAnswered", 0xA5, {}, RESULT_OK},
        ReadCase{"MixedFlagsOneFails", 0x5A, {{4, Slot::NoByte}}, RESULT_NO_REPLY},
        ReadCase{"HighestSlotOnly", 0x80, {}, RESULT_OK},
        ReadCase{"LowestSlotOnlyFails", 0x01, {{0, Slot::OtherSetting}}, RESULT_COMMUNICATION_ERROR}),
    [](const ::testing::TestParamInfo<ReadCase> &param) { return param.param.name; });

TEST_F(ReadTest, PortNotUsableFailsEverySlotWithoutAPortCall) {
    RecordProgress();
    port_.api()->Usable = 0;
    HostRecord record(0xFF);
    const Bytes before = record.Used();

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_FAILURE);

    EXPECT_TRUE(port_.calls().empty());
    EXPECT_EQ(reports_, kNineReports);
    EXPECT_EQ(record.Used(), before);
    EXPECT_TRUE(ReceiveBuffer().empty());
}

// A port that turns unusable after the first slot's request and reply:
// every later slot fails at its send, and the first one's value stays.
TEST_F(ReadTest, PortTurningUnusableFailsTheRemainingSlots) {
    RecordProgress();
    port_.ReceiveReturns(0, ValueReply(119, 7));
    port_.UnusableAfter(3);
    HostRecord record(0x07);
    Bytes expected = record.Used();
    expected[0] = 7;
    expected[1] = 0;

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_FAILURE);

    EXPECT_EQ(Calls(), (Sequence{PortFunction::BeforeSend, PortFunction::Send, PortFunction::Receive}));
    EXPECT_EQ(record.Used(), expected);
    EXPECT_EQ(reports_, kNineReports);
}

struct ValueCase {
    std::string text;
    int32_t result;
    uint16_t stored;  // value 0 afterwards
};

void PrintTo(const ValueCase &row, std::ostream *out) { *out << row.text; }

class ReadValueRange : public OperationTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ReadValueRange, StoresSixteenBitValuesOnly) {
    const ValueCase &row = GetParam();
    port_.ReceiveReturns(0, ValueReply(119, row.text));
    HostRecord record(0x01);

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), row.result);

    EXPECT_EQ(record.Value(0), row.stored);
    EXPECT_EQ(record.Used()[16], 0x01);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadValueRange,
                         ::testing::Values(ValueCase{"0", RESULT_OK, 0}, ValueCase{"65535", RESULT_OK, 65535},
                                           ValueCase{"65536", RESULT_BAD_REPLY, HostRecord::HostValue(0)},
                                           ValueCase{"0000065535", RESULT_OK, 65535}),
                         [](const ::testing::TestParamInfo<ValueCase> &param) { return "Text" + param.param.text; });

TEST_F(ReadTest, SkipsAStrayByteBeforeTheReply) {
    port_.ReceiveReturns(0, {0x00, 0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x33, 0x00});
    HostRecord record(0x01);

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_OK);

    EXPECT_EQ(record.Value(0), 3);
}

// The engine keeps the reply of the last slot whose receive succeeded, or
// nothing when the last receive failed.
TEST_F(ReadTest, LeavesTheLastReplyInTheEngine) {
    const Bytes last = ValueReply(120, 9);
    port_.ReceiveReturns(0, ValueReply(119, 8));
    port_.ReceiveReturns(0, last);
    HostRecord record(0x03);
    ASSERT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_OK);
    EXPECT_EQ(ReceiveBuffer(), last);

    port_.ReceiveReturns(0, ValueReply(119, 8));
    port_.ReceiveReturns(0, {});
    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), RESULT_NO_REPLY);
    EXPECT_TRUE(ReceiveBuffer().empty());
    ExpectOnlyEngineBlocks();
}

}  // namespace
}  // namespace testing
}  // namespace dorvel
