// Heap blocks of the three operations: the k-th block taken after the
// engine exists is made to fail, for k = 1, 2, ... until the operation
// completes without reaching the failure. Each row gives what the host sees
// then; every block the operation took is released on every path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/lib/operations/operation_fixture.h"

namespace dorvel {
namespace testing {
namespace {

std::string Name(int k, const char *where) { return "Block" + std::to_string(k) + where; }

// ---- ring test: first printer-control block, ring block, second
// printer-control block --------------------------------------------------

struct RingRow {
    int k;
    const char *where;
    int32_t result;
    Reports reports;
    int commands;  // how many of the three commands reached the port
};

void PrintTo(const RingRow &row, std::ostream *out) { *out << Name(row.k, row.where); }

class RingMemory : public OperationTest, public ::testing::WithParamInterface<RingRow> {};

TEST_P(RingMemory, FailingBlock) {
    const RingRow &row = GetParam();
    RecordProgress();
    const BuzzerRingParam ring = {0x05, 0x0A};
    const int before = FakePlatform::Allocations();
    FakePlatform::FailAllocation(row.k);

    EXPECT_EQ(TestBuzzerRing(engine_, &ring), row.result);

    const std::vector<Bytes> all = {PrinterControl(), Ring(0x05, 0x0A), PrinterControl()};
    EXPECT_EQ(Offered(), std::vector<Bytes>(all.begin(), all.begin() + row.commands));
    EXPECT_EQ(reports_, row.reports);
    if (row.result == RESULT_OK) {
        EXPECT_EQ(FakePlatform::Allocations() - before, row.k - 1) << "a block the table does not walk";
    }
    ExpectOnlyEngineBlocks();
}

INSTANTIATE_TEST_SUITE_P(Walk, RingMemory,
                         ::testing::Values(RingRow{1, "FirstPrinterControl", RESULT_OUT_OF_MEMORY, {}, 0},
                                           RingRow{2, "Ring", RESULT_OUT_OF_MEMORY, {10, 30}, 1},
                                           RingRow{3, "SecondPrinterControl", RESULT_OUT_OF_MEMORY,
                                                   {10, 30, 50, 70, 90}, 2},
                                           RingRow{4, "None", RESULT_OK, {10, 30, 50, 70, 90, 100}, 3}),
                         [](const ::testing::TestParamInfo<RingRow> &param) {
                             return Name(param.param.k, param.param.where);
                         });

// ---- reading slots 0 and 1: per slot the request block, the link's
// receive work block and the reply block ----------------------------------

struct ReadRow {
    int k;
    const char *where;
    int32_t result;
    std::vector<int> replied;    // slots whose reply the port delivers, in order
    std::vector<int> requested;  // slots whose request reached the port
    bool stored0;                // value 0 holds the printer's value afterwards
    bool stored1;
};

void PrintTo(const ReadRow &row, std::ostream *out) { *out << Name(row.k, row.where); }

class ReadMemory : public OperationTest, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(ReadMemory, FailingBlock) {
    const ReadRow &row = GetParam();
    RecordProgress();
    for (int slot : row.replied) {
        port_.ReceiveReturns(0, ValueReply(SettingOf(slot), 40U + static_cast<uint32_t>(slot)));
    }
    HostRecord record(0x03);
    Bytes expected = record.Used();
    if (row.stored0) {
        expected[0] = 40;
        expected[1] = 0;
    }
    if (row.stored1) {
        expected[2] = 41;
        expected[3] = 0;
    }
    const int before = FakePlatform::Allocations();
    FakePlatform::FailAllocation(row.k);

    EXPECT_EQ(GetBuzzerSetting(engine_, record.get()), row.result);

    std::vector<Bytes> requests;
    for (int slot : row.requested) {
        requests.push_back(ValueRequest(SettingOf(slot)));
    }
    EXPECT_EQ(Offered(), requests);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), static_cast<int>(row.replied.size()));
    EXPECT_EQ(record.Used(), expected);
    EXPECT_TRUE(record.GuardsIntact());
    EXPECT_EQ(reports_, (Reports{0, 12, 25, 37, 50, 62, 75, 87, 100}));
    if (row.result == RESULT_OK) {
        EXPECT_EQ(FakePlatform::Allocations() - before, row.k - 1) << "a block the table does not walk";
    }
    ExpectOnlyEngineBlocks();
}

INSTANTIATE_TEST_SUITE_P(
    Walk, ReadMemory,
    ::testing::Values(ReadRow{1, "Slot0Request", RESULT_OUT_OF_MEMORY, {1}, {1}, false, true},
                      ReadRow{2, "Slot0ReceiveWork", RESULT_OUT_OF_MEMORY, {1}, {0, 1}, false, true},
                      ReadRow{3, "Slot0Reply", RESULT_OUT_OF_MEMORY, {0, 1}, {0, 1}, false, true},
                      ReadRow{4, "Slot1Request", RESULT_OUT_OF_MEMORY, {0}, {0}, true, false},
                      ReadRow{5, "Slot1ReceiveWork", RESULT_OUT_OF_MEMORY, {0}, {0, 1}, true, false},
                      ReadRow{6, "Slot1Reply", RESULT_OUT_OF_MEMORY, {0, 1}, {0, 1}, true, false},
                      ReadRow{7, "None", RESULT_OK, {0, 1}, {0, 1}, true, true}),
    [](const ::testing::TestParamInfo<ReadRow> &param) { return Name(param.param.k, param.param.where); });

// ---- writing value 0: the record list, the set-values block, the
// printer-control block, the mode-enter block, the link's receive work
// block, the reply block, the mode-exit block --------------------------------

struct WriteRow {
    int k;
    const char *where;
    int32_t result;
    Reports reports;
    int commands;  // how many of the four commands reached the port
    int receives;
};

void PrintTo(const WriteRow &row, std::ostream *out) { *out << Name(row.k, row.where); }

class WriteMemory : public OperationTest, public ::testing::WithParamInterface<WriteRow> {};

TEST_P(WriteMemory, FailingBlock) {
    const WriteRow &row = GetParam();
    RecordProgress();
    port_.ReceiveReturns(0, ModeEnterAck());
    HostRecord record(0x01);
    record.SetValue(0, 0x0102);
    const Bytes before = record.Used();
    const int taken = FakePlatform::Allocations();
    FakePlatform::FailAllocation(row.k);

    EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), row.result);

    const std::vector<Bytes> all = {PrinterControl(), ModeEnter(), {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x77, 0x02, 0x01},
                                    ModeExit()};
    EXPECT_EQ(Offered(), std::vector<Bytes>(all.begin(), all.begin() + row.commands));
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), row.receives);
    EXPECT_EQ(reports_, row.reports);
    EXPECT_EQ(record.Used(), before);
    if (row.result == RESULT_OK) {
        EXPECT_EQ(FakePlatform::Allocations() - taken, row.k - 1) << "a block the table does not walk";
    }
    ExpectOnlyEngineBlocks();
}

INSTANTIATE_TEST_SUITE_P(
    Walk, WriteMemory,
    ::testing::Values(WriteRow{1, "RecordList", RESULT_OUT_OF_MEMORY, {}, 0, 0},
                      WriteRow{2, "SetValues", RESULT_OUT_OF_MEMORY, {}, 0, 0},
                      WriteRow{3, "PrinterControl", RESULT_OUT_OF_MEMORY, {}, 0, 0},
                      WriteRow{4, "ModeEnter", RESULT_OUT_OF_MEMORY, {10}, 1, 0},
                      WriteRow{5, "ReceiveWork", RESULT_OUT_OF_MEMORY, {10}, 2, 0},
                      WriteRow{6, "Reply", RESULT_OUT_OF_MEMORY, {10}, 2, 1},
                      WriteRow{7, "ModeExit", RESULT_OUT_OF_MEMORY, {10, 30, 80}, 3, 1},
                      WriteRow{8, "None", RESULT_OK, {10, 30, 80, 100}, 4, 1}),
    [](const ::testing::TestParamInfo<WriteRow> &param) { return Name(param.param.k, param.param.where); });

// With every flag set the record list still needs one block: the walk for
// eight values has the same points as for one.
using WriteMemoryAllFlags = OperationTest;

TEST_F(WriteMemoryAllFlags, TakesTheSameBlocksAsOneValue) {
    port_.ReceiveReturns(0, ModeEnterAck());
    HostRecord record(0xFF);
    const int taken = FakePlatform::Allocations();
    ASSERT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_OK);
    EXPECT_EQ(FakePlatform::Allocations() - taken, 7);
    ExpectOnlyEngineBlocks();

    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(Name(k, ""));
        port_.ReceiveReturns(0, ModeEnterAck());
        FakePlatform::FailAllocation(k);
        EXPECT_EQ(SetBuzzerSetting(engine_, record.get()), RESULT_OUT_OF_MEMORY);
        FakePlatform::FailAllocation(0);
        ExpectOnlyEngineBlocks();
    }
}

}  // namespace
}  // namespace testing
}  // namespace dorvel
