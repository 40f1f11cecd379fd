// The build contract of the key-driven builders, their size tables byte by
// byte, the buzzer-control builder, the ring command and the table walk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_builders.h"
#include "interface/result_codes.h"

namespace {

using dorvel::CLumoCmdBase;
using dorvel::CRavoBuzzerControl;
using dorvel::CRavoCustumValue;
using dorvel::CRavoPRNCtrl;
using dorvel::KeyValueEntry;
using Bytes = std::vector<uint8_t>;

// Filler for the parts of a buffer a build must not touch.
constexpr uint8_t kFill = 0xA5;
constexpr uint32_t kRoom = 64;

struct KeyBytes {
    uint32_t key;
    Bytes bytes;
};

std::string KeyName(uint32_t key) { return "key " + std::to_string(key); }

// Builds key into a buffer of kRoom filled bytes whose count says count, and
// returns the buffer; *status and *len receive what the build left.
Bytes BuildInto(CLumoCmdBase &builder, uint32_t key, uint32_t count, int32_t *status, uint32_t *len) {
    Bytes buffer(kRoom, kFill);
    *len = count;
    *status = builder.BuildCommand(key, buffer.data(), len);
    return buffer;
}

// Every command of one builder: with a count of exactly its size it is
// written and the count stays; with one byte less the build gives 3 and
// changes nothing; with a larger count only the first size bytes change
// and the count becomes the size; the class's size operation agrees.
template <typename Builder>
void CheckEveryCommand(const std::vector<KeyBytes> &table) {
    for (const KeyBytes &entry : table) {
        SCOPED_TRACE(KeyName(entry.key));
        const uint32_t size = static_cast<uint32_t>(entry.bytes.size());
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(size);
        EXPECT_EQ(Builder::GetCommandSize(entry.key), size);
        Builder builder;
        int32_t status = -1;
        uint32_t len = 0;

        Bytes exact = BuildInto(builder, entry.key, size, &status, &len);
        EXPECT_EQ(status, dorvel::kStatusOk);
        EXPECT_EQ(len, size);
        EXPECT_EQ(Bytes(exact.begin(), exact.begin() + end), entry.bytes);
        EXPECT_EQ(Bytes(exact.begin() + end, exact.end()), Bytes(kRoom - size, kFill));

        Bytes roomy = BuildInto(builder, entry.key, kRoom, &status, &len);
        EXPECT_EQ(status, dorvel::kStatusOk);
        EXPECT_EQ(len, size);
        EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + end), entry.bytes);
        EXPECT_EQ(Bytes(roomy.begin() + end, roomy.end()), Bytes(kRoom - size, kFill));

        // The count is compared unsigned: the largest count is room enough.
        Bytes largest = BuildInto(builder, entry.key, 0xFFFFFFFFU, &status, &len);
        EXPECT_EQ(status, dorvel::kStatusOk);
        EXPECT_EQ(len, size);
        EXPECT_EQ(Bytes(largest.begin(), largest.begin() + end), entry.bytes);

        Bytes shortBy1 = BuildInto(builder, entry.key, size - 1, &status, &len);
        EXPECT_EQ(status, dorvel::kStatusBufferTooSmall);
        EXPECT_EQ(len, size - 1);
        EXPECT_EQ(shortBy1, Bytes(kRoom, kFill));

        Bytes none = BuildInto(builder, entry.key, 0, &status, &len);
        EXPECT_EQ(status, dorvel::kStatusBufferTooSmall);
        EXPECT_EQ(len, 0U);
        EXPECT_EQ(none, Bytes(kRoom, kFill));
    }
}

// Every key from 0 to 1000 that the table does not list has size 0 and
// gives 4 whatever the count, 0 included, and changes nothing.
template <typename Builder>
void CheckNoOtherKey(const std::vector<KeyBytes> &table) {
    Builder builder;
    for (uint32_t key = 1; key <= 1000; ++key) {
        bool listed = false;
        for (const KeyBytes &entry : table) {
            listed = listed || entry.key == key;
        }
        if (listed) {
            continue;
        }
        SCOPED_TRACE(KeyName(key));
        EXPECT_EQ(Builder::GetCommandSize(key), 0U);
        for (uint32_t count : {0U, 7U, kRoom, 0xFFFFFFFFU}) {
            int32_t status = -1;
            uint32_t len = 0;
            Bytes buffer = BuildInto(builder, key, count, &status, &len);
            EXPECT_EQ(status, dorvel::kStatusNotBuilt) << "count " << count;
            EXPECT_EQ(len, count);
            EXPECT_EQ(buffer, Bytes(kRoom, kFill));
        }
    }
    EXPECT_EQ(Builder::GetCommandSize(0), 0U);
}

const std::vector<KeyBytes> &PrinterControlCommands() {
    static const std::vector<KeyBytes> table = {
        {20, {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
        {22, {0x1B, 0x4D, 0x30}},
        {23, {0x1B, 0x4D, 0x31}},
        {24, {0x1B, 0x21, 0x00}},
        {25, {0x1B, 0x21, 0x01}},
        {28, {0x1B, 0x25, 0x01}},
        {29, {0x1B, 0x25, 0x00}},
        {30, {0x1C, 0x2E}},
    };
    return table;
}

Bytes ValueRequest(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// The customized-value commands BuildCommand writes (key 42, the fixed part
// of the set-values command, is in the size table but not built).
const std::vector<KeyBytes> &CustomizedValueCommands() {
    static const std::vector<KeyBytes> table = {
        {40, {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}},
        {41, {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}},
        {45, ValueRequest(0x6F)},  {46, ValueRequest(0x70)},  {47, ValueRequest(0x08)},
        {48, ValueRequest(0x09)},  {60, ValueRequest(0x03)},  {61, ValueRequest(0x05)},
        {62, ValueRequest(0x06)},  {63, ValueRequest(0x61)},  {64, ValueRequest(0x62)},
        {65, ValueRequest(0x75)},  {66, ValueRequest(0x0B)},  {67, ValueRequest(0x0C)},
        {68, ValueRequest(0x7F)},  {70, ValueRequest(0x65)},  {71, ValueRequest(0x66)},
        {72, ValueRequest(0x67)},  {73, ValueRequest(0x68)},  {74, ValueRequest(0x69)},
        {80, ValueRequest(0x64)},  {85, ValueRequest(0x0A)},  {190, ValueRequest(0x77)},
        {191, ValueRequest(0x78)}, {192, ValueRequest(0x79)}, {193, ValueRequest(0x7A)},
        {194, ValueRequest(0x7B)}, {195, ValueRequest(0x7C)}, {196, ValueRequest(0x7D)},
        {197, ValueRequest(0x7E)},
    };
    return table;
}

std::vector<KeyBytes> CustomizedValueTable() {
    std::vector<KeyBytes> table = CustomizedValueCommands();
    table.push_back({42, Bytes(6, 0)});  // only its size matters here
    return table;
}

TEST(PrinterControlBuilder, WritesEveryCommandOfItsTable) {
    CheckEveryCommand<CRavoPRNCtrl>(PrinterControlCommands());
}

TEST(PrinterControlBuilder, BuildsNoOtherKey) { CheckNoOtherKey<CRavoPRNCtrl>(PrinterControlCommands()); }

TEST(CustomizedValueBuilder, WritesEveryCommandOfItsTable) {
    ASSERT_EQ(CustomizedValueTable().size(), 31U);
    CheckEveryCommand<CRavoCustumValue>(CustomizedValueCommands());
}

TEST(CustomizedValueBuilder, BuildsNoKeyOutsideItsTable) {
    CheckNoOtherKey<CRavoCustumValue>(CustomizedValueTable());
}

// Key 42 is in the size table with size 6 but is never built: a short
// buffer is found first (3), any buffer of 6 or more gives 4.
TEST(CustomizedValueBuilder, Key42GivesThreeBelowSixAndFourFromSix) {
    EXPECT_EQ(CRavoCustumValue::GetCommandSize(42), 6U);
    CRavoCustumValue builder;
    const struct {
        uint32_t count;
        int32_t status;
    } cases[] = {{0, 3}, {5, 3}, {6, 4}, {7, 4}, {kRoom, 4}, {0xFFFFFFFFU, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        int32_t status = -1;
        uint32_t len = 0;
        Bytes buffer = BuildInto(builder, 42, c.count, &status, &len);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(len, c.count);
        EXPECT_EQ(buffer, Bytes(kRoom, kFill));
    }
}

// Keys of the other tables are unknown to each builder: 4 even with a count
// of 0, never 3.
TEST(KeyedBuilders, KeysOfOtherTablesGiveFourEvenWithCountZero) {
    CRavoPRNCtrl printerControl;
    CRavoCustumValue customizedValue;
    const struct {
        CLumoCmdBase *builder;
        uint32_t key;
    } cases[] = {
        {&printerControl, 31},  {&printerControl, 40},  {&printerControl, 190},
        {&printerControl, 210}, {&customizedValue, 20}, {&customizedValue, 44},
        {&customizedValue, 69}, {&customizedValue, 198}, {&customizedValue, 210},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(KeyName(c.key));
        int32_t status = -1;
        uint32_t len = 0;
        Bytes buffer = BuildInto(*c.builder, c.key, 0, &status, &len);
        EXPECT_EQ(status, dorvel::kStatusNotBuilt);
        EXPECT_EQ(len, 0U);
        EXPECT_EQ(buffer, Bytes(kRoom, kFill));
    }
}

// Key 0, then a null buffer, then a null count, each 1, before the count is
// read and before the key is looked up: a null count is never read, and
// neither an unknown key (4) nor a short count (3) comes first.
TEST(KeyedBuilders, ArgumentTestsComeFirstInOrder) {
    CRavoPRNCtrl printerControl;
    CRavoCustumValue customizedValue;
    for (CLumoCmdBase *builder : std::vector<CLumoCmdBase *>{&printerControl, &customizedValue}) {
        for (uint32_t key : {20U, 40U, 42U, 999U}) {
            SCOPED_TRACE(KeyName(key));
            Bytes buffer(kRoom, kFill);
            uint32_t len = 0;  // short for every command
            EXPECT_EQ(builder->BuildCommand(key, nullptr, &len), dorvel::kStatusMissingArgument);
            EXPECT_EQ(len, 0U);
            EXPECT_EQ(builder->BuildCommand(key, buffer.data(), nullptr), dorvel::kStatusMissingArgument);
            EXPECT_EQ(builder->BuildCommand(key, nullptr, nullptr), dorvel::kStatusMissingArgument);
            EXPECT_EQ(buffer, Bytes(kRoom, kFill));
        }
        Bytes buffer(kRoom, kFill);
        uint32_t len = kRoom;
        EXPECT_EQ(builder->BuildCommand(0, buffer.data(), &len), dorvel::kStatusMissingArgument);
        EXPECT_EQ(builder->BuildCommand(0, buffer.data(), nullptr), dorvel::kStatusMissingArgument);
        EXPECT_EQ(builder->BuildCommand(0, nullptr, &len), dorvel::kStatusMissingArgument);
        EXPECT_EQ(builder->BuildCommand(0, nullptr, nullptr), dorvel::kStatusMissingArgument);
        EXPECT_EQ(len, kRoom);
        EXPECT_EQ(buffer, Bytes(kRoom, kFill));
    }
}

// Two builds with the same arguments give the same bytes, through a fresh
// object or the same one.
TEST(KeyedBuilders, BuildsAreRepeatable) {
    CRavoCustumValue first;
    int32_t status = -1;
    uint32_t len = 0;
    const Bytes once = BuildInto(first, 190, kRoom, &status, &len);
    const Bytes again = BuildInto(first, 190, kRoom, &status, &len);
    CRavoCustumValue second;
    const Bytes other = BuildInto(second, 190, kRoom, &status, &len);
    EXPECT_EQ(once, again);
    EXPECT_EQ(once, other);
}

// Builds nothing, whatever the arguments, and touches neither buffer nor
// count.
TEST(BuzzerControlBuilder, GivesFourToEveryCall) {
    CRavoBuzzerControl concrete;
    CLumoCmdBase &builder = concrete;
    for (uint32_t key : {0U, 20U, 40U, 190U, 210U, 0xFFFFFFFFU}) {
        SCOPED_TRACE(KeyName(key));
        for (uint32_t count : {0U, 8U, kRoom, 0xFFFFFFFFU}) {
            Bytes buffer(kRoom, kFill);
            uint32_t len = count;
            EXPECT_EQ(builder.BuildCommand(key, buffer.data(), &len), dorvel::kStatusNotBuilt);
            EXPECT_EQ(len, count);
            EXPECT_EQ(buffer, Bytes(kRoom, kFill));
            EXPECT_EQ(builder.BuildCommand(key, nullptr, &len), dorvel::kStatusNotBuilt);
            EXPECT_EQ(len, count);
        }
        Bytes buffer(kRoom, kFill);
        EXPECT_EQ(builder.BuildCommand(key, buffer.data(), nullptr), dorvel::kStatusNotBuilt);
        EXPECT_EQ(builder.BuildCommand(key, nullptr, nullptr), dorvel::kStatusNotBuilt);
        EXPECT_EQ(buffer, Bytes(kRoom, kFill));
    }
}

TEST(RingCommand, PassesBothParameterBytesThroughUnchanged) {
    const struct {
        uint8_t first;
        uint8_t second;
    } cases[] = {{0x00, 0xFF}, {0x00, 0x00}, {0xFF, 0xFF}, {0xFF, 0x00}, {0x05, 0x0A}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        for (uint32_t count : {8U, kRoom}) {
            Bytes buffer(kRoom, kFill);
            uint32_t len = count;
            ASSERT_EQ(dorvel::BuildRingCommand(buffer.data(), &len, c.first, c.second), dorvel::kStatusOk);
            EXPECT_EQ(len, 8U);
            const Bytes expected = {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, c.first, c.second};
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), expected);
            EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.end()), Bytes(kRoom - 8, kFill));
        }
    }
}

TEST(RingCommand, FailuresLeaveBufferAndCountAlone) {
    for (uint32_t count : {0U, 7U}) {
        Bytes buffer(kRoom, kFill);
        uint32_t len = count;
        EXPECT_EQ(dorvel::BuildRingCommand(buffer.data(), &len, 0x00, 0xFF), dorvel::kStatusBufferTooSmall);
        EXPECT_EQ(len, count);
        EXPECT_EQ(buffer, Bytes(kRoom, kFill));
    }
    Bytes buffer(kRoom, kFill);
    uint32_t len = 0;  // a null buffer is found before the short count
    EXPECT_EQ(dorvel::BuildRingCommand(nullptr, &len, 1, 2), dorvel::kStatusMissingArgument);
    EXPECT_EQ(len, 0U);
    EXPECT_EQ(dorvel::BuildRingCommand(buffer.data(), nullptr, 1, 2), dorvel::kStatusMissingArgument);
    EXPECT_EQ(dorvel::BuildRingCommand(nullptr, nullptr, 1, 2), dorvel::kStatusMissingArgument);
    EXPECT_EQ(buffer, Bytes(kRoom, kFill));
}

TEST(RingCommand, SizeTableHoldsOnlyKey210) {
    EXPECT_EQ(dorvel::GetRingCommandSize(210), 8U);
    for (uint32_t key : {0U, 20U, 40U, 209U, 211U, 0xFFFFFFFFU}) {
        EXPECT_EQ(dorvel::GetRingCommandSize(key), 0U) << KeyName(key);
    }
}

TEST(CommandSizes, EachClassAnswersOnlyForItsOwnKeys) {
    EXPECT_EQ(CRavoPRNCtrl::GetCommandSize(30), 2U);
    EXPECT_EQ(CRavoPRNCtrl::GetCommandSize(210), 0U);
    EXPECT_EQ(CRavoPRNCtrl::GetCommandSize(40), 0U);
    EXPECT_EQ(CRavoCustumValue::GetCommandSize(20), 0U);
    EXPECT_EQ(CRavoCustumValue::GetCommandSize(210), 0U);
    EXPECT_EQ(dorvel::GetRingCommandSize(20), 0U);
}

TEST(TableWalk, FindsTheFirstEntryOfAKeyAndStopsAtKeyZero) {
    const KeyValueEntry table[] = {{7, 70}, {9, 90}, {7, 71}, {0, 55}, {11, 110}};
    const KeyValueEntry closedAtOnce[] = {{0, 0}, {7, 70}, {9, 90}};
    CRavoPRNCtrl printerControl;
    CRavoCustumValue customizedValue;
    CRavoBuzzerControl buzzerControl;
    for (CLumoCmdBase *builder :
         std::vector<CLumoCmdBase *>{&printerControl, &customizedValue, &buzzerControl}) {
        EXPECT_EQ(builder->LookupKeyValue(7, table), 70U);
        EXPECT_EQ(builder->LookupKeyValue(9, table), 90U);
        EXPECT_EQ(builder->LookupKeyValue(8, table), 0U);
        EXPECT_EQ(builder->LookupKeyValue(11, table), 0U);  // beyond the closing entry
        EXPECT_EQ(builder->LookupKeyValue(0, table), 0U);   // not the closing entry's 55
        for (uint32_t key : {0U, 7U, 9U}) {
            EXPECT_EQ(builder->LookupKeyValue(key, closedAtOnce), 0U);
        }
        EXPECT_EQ(builder->LookupKeyValue(7, nullptr), 0U);
    }
    EXPECT_EQ(dorvel::WalkKeyTable(9, table), 90U);
    EXPECT_EQ(dorvel::WalkKeyTable(0, table), 0U);
    EXPECT_EQ(dorvel::WalkKeyTable(7, closedAtOnce), 0U);
    EXPECT_EQ(dorvel::WalkKeyTable(7, nullptr), 0U);
}

// The constant tables themselves: ended by key 0, each key once.
TEST(TableWalk, LibraryTablesAreClosedAndHoldEachKeyOnce) {
    const struct {
        const KeyValueEntry *table;
        size_t keys;
    } tables[] = {{dorvel::kPrinterControlSizes, 8}, {dorvel::kCustValueSizes, 31}, {dorvel::kRingSizes, 1}};
    for (const auto &t : tables) {
        std::vector<uint32_t> seen;
        const KeyValueEntry *entry = t.table;
        for (; entry->key != 0 && seen.size() <= t.keys; ++entry) {
            for (uint32_t key : seen) {
                EXPECT_NE(key, entry->key);
            }
            seen.push_back(entry->key);
        }
        EXPECT_EQ(seen.size(), t.keys);
        EXPECT_EQ(entry->key, 0U);
        EXPECT_EQ(entry->value, 0U);
    }
}

}  // namespace
