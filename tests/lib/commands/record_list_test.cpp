// The ordered record list: order of appends, emptying, growth, and an
// append that cannot get memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commands/cust_value_record.h"
#include "tests/lib/support/fake_platform.h"

namespace {

using dorvel::CustValueRecord;
using dorvel::CustValueRecordList;
using dorvel::testing::FakePlatform;

// The products wrap and are cut to the field widths, so any position gives a valid record. The
// value is the high half of a 32-bit product: record 0 is {5, 0}, record 1 is {42, 0x9E37}.
// Settings repeat after 256 records, so in a long list it is the value that shows a record in the
// wrong place.
CustValueRecord RecordOf(uint32_t i) {
    return {static_cast<uint8_t>(i * 37 + 5), static_cast<uint16_t>(i * 2654435761U >> 16)};
}

// The count is checked first, so At is not called past the end. A failed ASSERT leaves this helper
// only; the calling test goes on.
void ExpectRecords(const CustValueRecordList &list, uint32_t count) {
    ASSERT_EQ(list.Count(), count);
    for (uint32_t i = 0; i < count; ++i) {
        const CustValueRecord expected = RecordOf(i);
        ASSERT_EQ(list.At(i).setting, expected.setting) << "record " << i;
        ASSERT_EQ(list.At(i).value, expected.value) << "record " << i;
    }
}

class RecordList : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        liveBefore_ = FakePlatform::LiveBlocks();
    }
    void TearDown() override {
        FakePlatform::FailAllocation(0);
        EXPECT_EQ(FakePlatform::LiveBlocks(), liveBefore_) << "the list leaked a heap block";
    }

    int liveBefore_ = 0;
};

TEST_F(RecordList, StartsEmptyAndTakesNoMemory) {
    CustValueRecordList list;
    EXPECT_EQ(list.Count(), 0U);
    EXPECT_EQ(FakePlatform::Allocations(), 0);
}

TEST_F(RecordList, KeepsTheOrderOfAppends) {
    CustValueRecordList list;
    // Setting 119 appears twice on purpose: the second must become a record of its own, not
    // overwrite the first.
    const CustValueRecord records[] = {{126, 0xFFFF}, {119, 0x0102}, {119, 0}, {0, 1}};
    for (const CustValueRecord &record : records) {
        ASSERT_TRUE(list.Append(record));
    }
    ASSERT_EQ(list.Count(), 4U);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list.At(i).setting, records[i].setting) << i;
        EXPECT_EQ(list.At(i).value, records[i].value) << i;
    }
}

TEST_F(RecordList, ClearEmptiesItAndAppendsStartAgainAtPositionZero) {
    CustValueRecordList list;
    for (uint32_t i = 0; i < 5; ++i) {
        // RecordOf(0) to RecordOf(2) have settings 5, 42 and 79, so a 200 left over from before
        // Clear would be noticed.
        ASSERT_TRUE(list.Append({200, 200}));
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0U);
    list.Clear();
    EXPECT_EQ(list.Count(), 0U);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(list.Append(RecordOf(i)));
    }
    ExpectRecords(list, 3);
}

TEST_F(RecordList, GrowsPastItsFirstBlockKeepingEveryRecord) {
    {
        CustValueRecordList list;
        for (uint32_t i = 0; i < 21845; ++i) {
            ASSERT_TRUE(list.Append(RecordOf(i))) << "record " << i;
        }
        ExpectRecords(list, 21845);
        // Checked while the list is still alive: however often it grew, it may hold one block. The
        // inner braces then destroy it before the second check.
        EXPECT_EQ(FakePlatform::LiveBlocks(), liveBefore_ + 1) << "old blocks are released as it grows";
    }
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveBefore_);
}

// Whichever block fails, the first or a later one that the list needs to
// grow, the append reports it and the list keeps what it held.
TEST_F(RecordList, AppendWithoutMemoryIsReportedAndChangesNothing) {
    for (uint32_t held : {0U, 1U, 8U, 16U, 100U}) {
        SCOPED_TRACE("records held " + std::to_string(held));
        CustValueRecordList list;
        for (uint32_t i = 0; i < held; ++i) {
            ASSERT_TRUE(list.Append(RecordOf(i)));
        }
        // Fill up the current block so that the next append must grow.
        uint32_t filled = held;
        const int taken = FakePlatform::Allocations();
        // Even a failed request counts as an allocation, which is how the loop notices growth. The
        // limit of 1000 ends it if the list never asks, and the ASSERT_NE below then fails.
        while (FakePlatform::Allocations() == taken && filled < 1000) {
            // Set again before each append: one that fits in the current block requests nothing
            // and must succeed, while one that must grow meets the failure.
            FakePlatform::FailAllocation(1);
            const bool appended = list.Append(RecordOf(filled));
            if (FakePlatform::Allocations() != taken) {
                EXPECT_FALSE(appended);
                break;
            }
            ASSERT_TRUE(appended);
            ++filled;
        }
        ASSERT_NE(FakePlatform::Allocations(), taken) << "the list never asked for memory";
        // The refused append did not raise filled, so the list must hold exactly the records
        // accepted before it.
        ExpectRecords(list, filled);
        // Memory is back: the same append now succeeds.
        FakePlatform::FailAllocation(0);
        ASSERT_TRUE(list.Append(RecordOf(filled)));
        ExpectRecords(list, filled + 1);
    }
}

}  // namespace
