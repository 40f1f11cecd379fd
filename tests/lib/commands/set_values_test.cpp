// The set-values command built from a record list.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/cust_value.h"
#include "interface/result_codes.h"

namespace {

using dorvel::BuildSetValuesCommand;
using dorvel::CustValueRecord;
using dorvel::CustValueRecordList;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xA5;

CustValueRecord RecordOf(uint32_t i) {
    return {static_cast<uint8_t>(i * 37 + 119), static_cast<uint16_t>(i * 40503U + 0x0102U)};
}

void Fill(CustValueRecordList &list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(list.Append(RecordOf(i)));
    }
}

// The command as the printer expects it, built here byte by byte.
Bytes Expected(uint32_t count) {
    const uint32_t parameterLength = 3 * count + 1;
    Bytes bytes = {0x1D, 0x28, 0x45, static_cast<uint8_t>(parameterLength), static_cast<uint8_t>(parameterLength >> 8),
                   0x05};
    for (uint32_t i = 0; i < count; ++i) {
        const CustValueRecord record = RecordOf(i);
        bytes.push_back(record.setting);
        bytes.push_back(static_cast<uint8_t>(record.value));
        bytes.push_back(static_cast<uint8_t>(record.value >> 8));
    }
    return bytes;
}

// The index of the first byte where a and b differ, or -1 when they are the
// same (keeps a failure on a 65538-byte command readable).
long FirstDifference(const Bytes &a, const Bytes &b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

struct SizeCase {
    uint32_t count;
    uint8_t low;
    uint8_t high;
    uint32_t size;
};

class SetValuesSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SetValuesSizes, LengthBytesTotalSizeAndRecordsInOrder) {
    const SizeCase c = GetParam();
    CustValueRecordList list;
    Fill(list, c.count);
    const Bytes expected = Expected(c.count);
    ASSERT_EQ(expected.size(), c.size);

    // A buffer of exactly the size is enough.
    Bytes exact(c.size, kFill);
    uint32_t len = c.size;
    ASSERT_EQ(BuildSetValuesCommand(list, exact.data(), &len), dorvel::kStatusOk);
    EXPECT_EQ(len, c.size);
    EXPECT_EQ(exact[3], c.low);
    EXPECT_EQ(exact[4], c.high);
    EXPECT_EQ(FirstDifference(exact, expected), -1);

    // A larger one keeps its bytes past the command.
    Bytes roomy(c.size + 16, kFill);
    len = c.size + 16;
    ASSERT_EQ(BuildSetValuesCommand(list, roomy.data(), &len), dorvel::kStatusOk);
    EXPECT_EQ(len, c.size);
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(c.size);
    EXPECT_EQ(FirstDifference(Bytes(roomy.begin(), roomy.begin() + end), expected), -1);
    EXPECT_EQ(Bytes(roomy.begin() + end, roomy.end()), Bytes(16, kFill));

    // One byte less gives 3 and changes nothing.
    Bytes shortBy1(c.size, kFill);
    len = c.size - 1;
    EXPECT_EQ(BuildSetValuesCommand(list, shortBy1.data(), &len), dorvel::kStatusBufferTooSmall);
    EXPECT_EQ(len, c.size - 1);
    EXPECT_EQ(FirstDifference(shortBy1, Bytes(c.size, kFill)), -1);

    // The list is only read.
    ASSERT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.At(c.count - 1).value, RecordOf(c.count - 1).value);
}

INSTANTIATE_TEST_SUITE_P(Counts, SetValuesSizes,
                         ::testing::Values(SizeCase{1, 0x04, 0x00, 9}, SizeCase{8, 0x19, 0x00, 30},
                                           SizeCase{86, 0x03, 0x01, 264}, SizeCase{21844, 0xFD, 0xFF, 65538}),
                         [](const ::testing::TestParamInfo<SizeCase> &param) {
                             return std::to_string(param.param.count) + "_records";
                         });

TEST(SetValues, OneRecordAsThePrinterReadsIt) {
    CustValueRecordList list;
    ASSERT_TRUE(list.Append({119, 0x0102}));
    Bytes buffer(9, kFill);
    uint32_t len = 9;
    ASSERT_EQ(BuildSetValuesCommand(list, buffer.data(), &len), dorvel::kStatusOk);
    EXPECT_EQ(len, 9U);
    EXPECT_EQ(buffer, (Bytes{0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x77, 0x02, 0x01}));
}

// Values 0 and 7 of a buzzer setting flagged: settings 119 and 126.
TEST(SetValues, TwoRecordsFollowInListOrder) {
    CustValueRecordList list;
    ASSERT_TRUE(list.Append({119, 0x0102}));
    ASSERT_TRUE(list.Append({126, 0xFFFF}));
    Bytes buffer(12, kFill);
    uint32_t len = 12;
    ASSERT_EQ(BuildSetValuesCommand(list, buffer.data(), &len), dorvel::kStatusOk);
    EXPECT_EQ(len, 12U);
    EXPECT_EQ(buffer, (Bytes{0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x77, 0x02, 0x01, 0x7E, 0xFF, 0xFF}));
}

// More than 21844 records gives 8 before the buffer is measured.
TEST(SetValues, TooManyRecordsGiveEightWhateverTheBuffer) {
    CustValueRecordList list;
    Fill(list, 21845);
    // Room for all 21845 records (65541 bytes), so that a builder that
    // took them would fail here rather than write past the buffer.
    constexpr uint32_t kRoom = 65544;
    for (uint32_t count : {0U, 9U, 65538U, 65541U, kRoom}) {
        SCOPED_TRACE("count " + std::to_string(count));
        Bytes buffer(kRoom, kFill);
        uint32_t len = count;
        EXPECT_EQ(BuildSetValuesCommand(list, buffer.data(), &len), dorvel::kStatusTooManyRecords);
        EXPECT_EQ(len, count);
        EXPECT_EQ(FirstDifference(buffer, Bytes(kRoom, kFill)), -1);
    }
}

TEST(SetValues, EmptyListGivesOne) {
    CustValueRecordList list;
    Bytes buffer(64, kFill);
    uint32_t len = 64;
    EXPECT_EQ(BuildSetValuesCommand(list, buffer.data(), &len), dorvel::kStatusMissingArgument);
    EXPECT_EQ(len, 64U);
    EXPECT_EQ(buffer, Bytes(64, kFill));

    // Emptied again after use: the same.
    Fill(list, 3);
    list.Clear();
    EXPECT_EQ(BuildSetValuesCommand(list, buffer.data(), &len), dorvel::kStatusMissingArgument);
    EXPECT_EQ(len, 64U);
    EXPECT_EQ(buffer, Bytes(64, kFill));
}

// A null buffer or count is found before anything about the list: not 8
// for too many records, not 3 for a short count.
TEST(SetValues, NullPointersGiveOneBeforeTheListIsLookedAt) {
    CustValueRecordList tooMany;
    Fill(tooMany, 21845);
    CustValueRecordList one;
    Fill(one, 1);
    CustValueRecordList empty;
    Bytes buffer(16, kFill);
    for (const CustValueRecordList *list : {&tooMany, &one, &empty}) {
        uint32_t len = 0;
        EXPECT_EQ(BuildSetValuesCommand(*list, nullptr, &len), dorvel::kStatusMissingArgument);
        EXPECT_EQ(len, 0U);
        EXPECT_EQ(BuildSetValuesCommand(*list, buffer.data(), nullptr), dorvel::kStatusMissingArgument);
        EXPECT_EQ(BuildSetValuesCommand(*list, nullptr, nullptr), dorvel::kStatusMissingArgument);
    }
    EXPECT_EQ(buffer, Bytes(16, kFill));
}

}  // namespace
