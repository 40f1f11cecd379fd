// The readers of the printer's replies. Every case runs on a range carved
// out of a larger buffer, between guard bytes that would change the answer
// if a parser read them, and once more on an exactly sized heap copy (which
// the sanitizer build watches); the bytes must be unchanged afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "commands/reply_parsers.h"
#include "interface/result_codes.h"

namespace {

using dorvel::CustValueRecord;
using dorvel::ReplyFields;
using dorvel::ReplyHeader;
using Bytes = std::vector<uint8_t>;

// Reads hexadecimal numbers separated by spaces, one byte each: "37 27" gives two bytes. Empty
// text gives no bytes, and reading stops without an error at the first word that is not
// hexadecimal, so a typing slip in a case shortens its data.
Bytes Hex(const std::string &text) {
    Bytes bytes;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// Takes the characters without a terminating zero: "119" becomes 31 31 39. Cases that need the
// terminator add it themselves.
Bytes Ascii(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The left operand is taken by value, so the append works on a copy and the caller's bytes stay as
// they were. ForEachPlacement relies on this when it reuses the same bytes for each pair of
// guards.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A value reply: 37 27 <setting digits> 1F <value digits> 00.
Bytes Reply(const std::string &setting, const std::string &value) {
    return Hex("37 27") + Ascii(setting) + Hex("1F") + Ascii(value) + Hex("00");
}

std::string Show(const Bytes &bytes) {
    std::string text;
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

// The bytes just before and just after a carved range. Each would turn a
// read outside the range into another answer for some case: a header or
// acknowledgement completed from before, a missing separator, digit,
// terminator or a longer number from after.
const std::vector<Bytes> &GuardsBefore() {
    // The empty guard puts the range at the very start of the buffer. As an example of the others,
    // the acknowledgement case "20 00" placed behind 37 reads 37 20 00 in memory, yet the answer
    // must stay false because the 37 is outside the range.
    static const std::vector<Bytes> guards = {
        Hex(""), Hex("00"), Hex("37"), Hex("37 27"), Hex("37 20"), Hex("37 27 31 31 39 1F"), Hex("35 35"),
    };
    return guards;
}

const std::vector<Bytes> &GuardsAfter() {
    // There is no empty guard here, so at least one readable byte follows the range. A reply cut
    // off after its value digits is followed by 00 in one placement, and would pass as complete if
    // the parser looked one byte too far. The long run of 35 does the same for numbers: "123"
    // would grow to a larger one.
    static const std::vector<Bytes> guards = {
        Hex("00"),
        Hex("20 00"),
        Hex("27 31 31 39 1F 33 00"),
        Hex("31 31 39 1F 33 00"),
        Hex("1F 33 00"),
        Hex("33 00"),
        Hex("35 35 35 35 35 35 35 35 35 35 35 00"),
        Hex("1F 00"),
    };
    return guards;
}

// Calls check(data, length) for the bytes in every placement.
template <typename Check>
void ForEachPlacement(const Bytes &bytes, Check check) {
    // Seven guards before and eight after give 56 placements, and the heap copy below is the 57th
    // call of check. The callback must therefore set up fresh outputs on each call.
    for (const Bytes &before : GuardsBefore()) {
        for (const Bytes &after : GuardsAfter()) {
            const Bytes whole = before + bytes + after;
            // The parser gets this second copy, and whole stays aside as the reference. Comparing
            // the complete buffers also finds a write into the guards, not just into the range.
            Bytes buffer = whole;
            SCOPED_TRACE("placed as [" + Show(before) + "] " + Show(bytes) + "[" + Show(after) + "]");
            // The length covers the case's own bytes only, so the guards are in memory but outside
            // what the parser was told it may read.
            check(buffer.data() + before.size(), static_cast<uint32_t>(bytes.size()));
            EXPECT_EQ(buffer, whole) << "the bytes were changed";
        }
    }
    // Exactly sized, on the heap: a read one byte either side is caught by
    // the address sanitizer.
    SCOPED_TRACE("exactly sized copy " + Show(bytes));
    Bytes copy(bytes.begin(), bytes.end());
    // For a case without bytes, data() of the empty vector may be null, whereas the placements
    // above pass a real pointer with length 0. Both must give the same status.
    check(copy.data(), static_cast<uint32_t>(copy.size()));
    EXPECT_EQ(copy, bytes) << "the bytes were changed";
}

// ---------------------------------------------------------------------------
// The value reply, through all three layers.

constexpr uint16_t kUntouched = 0xBEEF;

// One row holds the answers of three layers, each stricter than the one before. ScanReply accepts
// values up to 32 bits, ParseValueReply gives 6 when the value does not fit in 16, and
// ExtractSettingValue gives 9 when the setting is not the one asked for. So "value_65536" has 0,
// 6, 6 and "other_setting" has 0, 0, 9. The setting and value columns count only where scan is 0;
// rows that fail carry zeros there.
struct ReplyCase {
    const char *name;
    Bytes bytes;
    int32_t scan;       // ScanReply with the reply header 37 27
    uint8_t setting;    // the fields after scan status 0
    uint32_t value;
    int32_t parse;      // ParseValueReply
    uint8_t expected;   // the setting asked of ExtractSettingValue
    int32_t extract;    // its status; on 0 it yields value
};

// GoogleTest finds this function through the type of its argument and uses it to show the
// parameter, so a failure prints the name and the reply bytes in hexadecimal.
void PrintTo(const ReplyCase &c, std::ostream *out) { *out << c.name << ": " << Show(c.bytes); }

class ValueReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ValueReply, StatusAndFieldsOfEveryLayer) {
    const ReplyCase &c = GetParam();
    ForEachPlacement(c.bytes, [&c](const uint8_t *data, uint32_t length) {
        // No row expects 0xEE or 0xDEADBEEF, so a scan that reports success without filling in a
        // field is caught.
        ReplyFields fields{0xEE, 0xDEADBEEF};
        EXPECT_EQ(dorvel::ScanReply(&dorvel::kValueReplyHeader, data, length, &fields), c.scan);
        // After a failure the fields are not looked at: this test makes no promise about what
        // ScanReply leaves in them. The same goes for the record below.
        if (c.scan == dorvel::kStatusOk) {
            EXPECT_EQ(fields.setting, c.setting);
            EXPECT_EQ(fields.value, c.value);
        }

        CustValueRecord record{0xEE, 0xDEAD};
        EXPECT_EQ(dorvel::ParseValueReply(data, length, &record), c.parse);
        if (c.parse == dorvel::kStatusOk) {
            EXPECT_EQ(record.setting, c.setting);
            EXPECT_EQ(record.value, c.value);
        }

        uint16_t value = kUntouched;
        EXPECT_EQ(dorvel::ExtractSettingValue(data, length, c.expected, &value), c.extract);
        // Here the output is checked after a failure too: the caller's variable must keep its old
        // value, whether the reply was malformed, too large or for another setting.
        EXPECT_EQ(value, c.extract == dorvel::kStatusOk ? c.value : kUntouched);
    });
}

// Columns: name, bytes, scan status, setting, value, parse status, setting
// asked for, extract status.
const ReplyCase kReplyCases[] = {
    {"well_formed", Reply("119", "3"), 0, 119, 3, 0, 119, 0},
    {"other_setting", Reply("120", "3"), 0, 120, 3, 0, 119, 9},
    {"other_setting_asked", Reply("119", "3"), 0, 119, 3, 0, 120, 9},
    {"no_setting_digits", Hex("37 27 1F 33 00"), 6, 0, 0, 6, 119, 6},
    {"no_separator", Hex("37 27 31 31 39 33 00"), 6, 0, 0, 6, 119, 6},
    {"terminator_for_separator", Hex("37 27 31 31 39 00 33 00"), 6, 0, 0, 6, 119, 6},
    {"space_for_separator", Hex("37 27 31 31 39 20 33 00"), 6, 0, 0, 6, 119, 6},
    {"no_value_digits", Hex("37 27 31 31 39 1F 00"), 6, 0, 0, 6, 119, 6},
    {"ends_after_value_digits", Hex("37 27 31 31 39 1F 33"), 6, 0, 0, 6, 119, 6},
    {"ends_after_separator", Hex("37 27 31 31 39 1F"), 6, 0, 0, 6, 119, 6},
    {"ends_after_setting_digits", Hex("37 27 31 31 39"), 6, 0, 0, 6, 119, 6},
    {"byte_before_terminator", Hex("37 27 31 31 39 1F 33 0D 00"), 6, 0, 0, 6, 119, 6},
    {"separator_for_terminator", Hex("37 27 31 31 39 1F 33 1F 00"), 6, 0, 0, 6, 119, 6},
    {"sign_before_setting", Hex("37 27 2B 31 31 39 1F 33 00"), 6, 0, 0, 6, 119, 6},
    {"space_inside_setting", Hex("37 27 31 31 20 39 1F 33 00"), 6, 0, 0, 6, 119, 6},
    {"space_inside_value", Hex("37 27 31 31 39 1F 31 20 33 00"), 6, 0, 0, 6, 119, 6},
    {"leading_zeros", Hex("37 27 30 30 31 31 39 1F 30 30 33 00"), 0, 119, 3, 0, 119, 0},
    {"many_leading_zeros", Reply("0000000000000000000119", "0000000000000000000065535"), 0, 119, 65535, 0, 119,
     0},
    {"value_zero", Reply("119", "0"), 0, 119, 0, 0, 119, 0},
    {"setting_zero", Reply("0", "7"), 0, 0, 7, 0, 0, 0},
    {"stray_bytes_before", Hex("00 41 37 27 31 31 39 1F 33 00"), 0, 119, 3, 0, 119, 0},
    {"bytes_after_terminator", Reply("119", "3") + Hex("37 27 FF 1F"), 0, 119, 3, 0, 119, 0},
    {"seven_before_header", Hex("37 37 27 31 31 39 1F 33 00"), 0, 119, 3, 0, 119, 0},
    {"first_of_two_replies_decides", Reply("120", "5") + Reply("119", "3"), 0, 120, 5, 0, 119, 9},
    {"first_of_two_replies_taken", Reply("119", "3") + Reply("120", "5"), 0, 119, 3, 0, 119, 0},
    {"stray_header_before_good_reply", Hex("37 27") + Reply("119", "3"), 6, 0, 0, 6, 119, 6},
    {"stray_header_and_byte_before_good_reply", Hex("37 27 41") + Reply("119", "3"), 6, 0, 0, 6, 119, 6},
    {"malformed_reply_before_good_reply", Hex("37 27 31 31 39 1F 33 0D") + Reply("119", "3"), 6, 0, 0, 6, 119,
     6},
    {"setting_255", Reply("255", "3"), 0, 255, 3, 0, 119, 9},
    {"setting_255_asked", Reply("255", "3"), 0, 255, 3, 0, 255, 0},
    {"setting_256", Reply("256", "3"), 6, 0, 0, 6, 119, 6},
    {"setting_375_is_not_119", Reply("375", "3"), 6, 0, 0, 6, 119, 6},
    {"setting_ten_digits", Reply("4294967415", "3"), 6, 0, 0, 6, 119, 6},
    {"value_65535", Reply("119", "65535"), 0, 119, 65535, 0, 119, 0},
    {"value_65536", Reply("119", "65536"), 0, 119, 65536, 6, 119, 6},
    {"value_65539_is_not_3", Reply("119", "65539"), 0, 119, 65539, 6, 119, 6},
    {"value_4294967295", Reply("119", "4294967295"), 0, 119, 4294967295U, 6, 119, 6},
    {"value_4294967296_saturates", Reply("119", "4294967296"), 0, 119, 4294967295U, 6, 119, 6},
    {"value_4294967299_is_not_3", Reply("119", "4294967299"), 0, 119, 4294967295U, 6, 119, 6},
    {"value_twenty_digits", Reply("119", "99999999999999999999"), 0, 119, 4294967295U, 6, 119, 6},
    {"length_0", Bytes{}, 1, 0, 0, 1, 119, 1},
    {"single_byte", Hex("37"), 6, 0, 0, 6, 119, 6},
    {"header_only", Hex("37 27"), 6, 0, 0, 6, 119, 6},
    {"header_at_the_end", Hex("41 42 37 27"), 6, 0, 0, 6, 119, 6},
    {"no_header", Hex("31 31 39 1F 33 00"), 6, 0, 0, 6, 119, 6},
    {"header_split", Hex("37 41 27 31 31 39 1F 33 00"), 6, 0, 0, 6, 119, 6},
    {"header_reversed", Hex("27 37 31 31 39 1F 33 00"), 6, 0, 0, 6, 119, 6},
    {"acknowledgement", Hex("37 20 00"), 6, 0, 0, 6, 119, 6},
};

// Several rows guard against numbers cut to a narrower type: setting 375 is 256 + 119, value 65539
// is 65536 + 3 and value 4294967299 is 2^32 + 3, so a parser that dropped high bits would return
// the very answer that looks right. Others fix that the first header decides: 37 27 directly
// before a good reply gives 6, because the search does not start again. The row names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ValueReply, ::testing::ValuesIn(kReplyCases),
                         [](const ::testing::TestParamInfo<ReplyCase> &param) { return param.param.name; });

// The reply is well formed and its length is right, so a missing pointer is the only reason for a
// call to be refused.
TEST(ValueReplyArguments, MissingPointersGiveOne) {
    const Bytes reply = Reply("119", "3");
    const uint32_t length = static_cast<uint32_t>(reply.size());
    ReplyFields fields{};
    EXPECT_EQ(dorvel::ScanReply(nullptr, reply.data(), length, &fields), dorvel::kStatusMissingArgument);
    EXPECT_EQ(dorvel::ScanReply(&dorvel::kValueReplyHeader, nullptr, length, &fields),
              dorvel::kStatusMissingArgument);
    EXPECT_EQ(dorvel::ScanReply(&dorvel::kValueReplyHeader, reply.data(), length, nullptr),
              dorvel::kStatusMissingArgument);
    CustValueRecord record{};
    EXPECT_EQ(dorvel::ParseValueReply(nullptr, length, &record), dorvel::kStatusMissingArgument);
    uint16_t value = kUntouched;
    EXPECT_EQ(dorvel::ExtractSettingValue(nullptr, length, 119, &value), dorvel::kStatusMissingArgument);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(dorvel::ExtractSettingValue(reply.data(), length, 119, nullptr), dorvel::kStatusMissingArgument);
    // Several arguments missing at once, with length 0 as well, still give the same status.
    EXPECT_EQ(dorvel::ExtractSettingValue(nullptr, 0, 119, nullptr), dorvel::kStatusMissingArgument);
}

// ScanReply takes any header of two bytes or more; a shorter one gives 4,
// after the tests for missing data and data shorter than the header.
TEST(ScanReplyHeader, LengthAndBytesOfTheHeaderDecide) {
    // The headers in the table refer to these arrays instead of owning the bytes, so the arrays
    // must live as long as the table. In the first row the scan skips 41, matches AA BB CC, then
    // reads 12, the separator 1F, 4 and the terminator.
    const uint8_t threeBytes[] = {0xAA, 0xBB, 0xCC};
    // Used with header lengths 1, 0 and -1, which must all give 4. The negative one shows that the
    // length must be tested as a signed number: taken as unsigned, -1 would be longer than any
    // data here, and the row would end with 6.
    const uint8_t seven[] = {0x37};
    const struct {
        const char *name;
        ReplyHeader header;
        Bytes bytes;
        int32_t status;
        uint8_t setting;
        uint32_t value;
    } cases[] = {
        {"three_byte_header", {3, threeBytes}, Hex("41 AA BB CC 31 32 1F 34 00"), 0, 12, 4},
        {"three_byte_header_absent", {3, threeBytes}, Reply("119", "3"), 6, 0, 0},
        {"three_byte_header_partly", {3, threeBytes}, Hex("AA BB 31 32 1F 34 00"), 6, 0, 0},
        {"data_shorter_than_header", {3, threeBytes}, Hex("AA BB"), 6, 0, 0},
        {"data_is_the_header", {3, threeBytes}, Hex("AA BB CC"), 6, 0, 0},
        {"two_byte_header_one_byte_data", dorvel::kValueReplyHeader, Hex("37"), 6, 0, 0},
        {"header_length_1", {1, seven}, Hex("37 31 1F 32 00"), 4, 0, 0},
        {"header_length_0", {0, seven}, Reply("119", "3"), 4, 0, 0},
        {"header_length_negative", {-1, seven}, Reply("119", "3"), 4, 0, 0},
        {"header_length_1_one_byte_data", {1, seven}, Hex("37"), 4, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPlacement(c.bytes, [&c](const uint8_t *data, uint32_t length) {
            ReplyFields fields{0xEE, 0xDEADBEEF};
            EXPECT_EQ(dorvel::ScanReply(&c.header, data, length, &fields), c.status);
            if (c.status == dorvel::kStatusOk) {
                EXPECT_EQ(fields.setting, c.setting);
                EXPECT_EQ(fields.value, c.value);
            }
        });
    }
    // No data comes before a short header.
    const uint8_t byte = 0x37;
    ReplyFields fields{};
    const ReplyHeader shortHeader = {1, seven};
    // The data pointer is valid and only the length is 0. That must give the missing-argument
    // status even though this header, with data present, would give 4.
    EXPECT_EQ(dorvel::ScanReply(&shortHeader, &byte, 0, &fields), dorvel::kStatusMissingArgument);
}

// ---------------------------------------------------------------------------
// ReadDecimal

struct DecimalCase {
    const char *name;
    Bytes bytes;
    int32_t start;
    uint32_t number;
    int32_t end;  // the position afterwards
};

// The returned number alone cannot tell "no digits" from a real zero; the position can. "a12" from
// 0 gives 0 and stays at 0, while "000" gives 0 and moves to 3. A start outside the data, such as
// -1 or 5 in a text of two, also gives 0 and leaves the position alone.
TEST(ReadDecimal, NumberAndPositionAfterTheDigits) {
    // A number above 4294967295 stays at that limit while the remaining digits are still consumed.
    // "4294967415" would wrap to 119 in 32 bits, and multiplying the limit by ten for one more 0
    // would wrap to 4294967286, so the limit must hold once it is reached. The slash and the colon
    // are the characters just before '0' and just after '9', which tests both ends of the digit
    // range.
    const DecimalCase cases[] = {
        {"to_the_end", Ascii("123"), 0, 123, 3},
        {"stops_at_a_non_digit", Ascii("12a4"), 0, 12, 2},
        {"no_digit_leaves_position", Ascii("a12"), 0, 0, 0},
        {"from_the_middle", Ascii("a12"), 1, 12, 3},
        {"zero_moves_position", Ascii("000"), 0, 0, 3},
        {"slash_and_colon_are_no_digits", Ascii("/:"), 0, 0, 0},
        {"colon_ends_the_run", Ascii("9:"), 0, 9, 1},
        {"largest", Ascii("4294967295"), 0, 4294967295U, 10},
        {"one_above_saturates", Ascii("4294967296"), 0, 4294967295U, 10},
        {"wraps_to_119_saturates", Ascii("4294967415"), 0, 4294967295U, 10},
        {"eleven_digits", Ascii("42949672950"), 0, 4294967295U, 11},
        {"twenty_digits_all_consumed", Ascii("99999999999999999999x"), 0, 4294967295U, 20},
        {"saturated_then_zero", Ascii("5000000000" "0"), 0, 4294967295U, 11},
        {"leading_zeros_do_not_saturate", Ascii("000000000000000000004294967295"), 0, 4294967295U, 30},
        {"index_at_length", Ascii("12"), 2, 0, 2},
        {"index_after_length", Ascii("12"), 5, 0, 5},
        {"negative_index", Ascii("12"), -1, 0, -1},
        {"empty", Bytes{}, 0, 0, 0},
    };
    for (const DecimalCase &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPlacement(c.bytes, [&c](const uint8_t *data, uint32_t length) {
            // ReadDecimal moves the position, so each placement starts with a fresh one. It counts
            // from the start of the range, not of the buffer, and one expected end therefore fits
            // every placement.
            int32_t position = c.start;
            EXPECT_EQ(dorvel::ReadDecimal(data, length, &position), c.number);
            EXPECT_EQ(position, c.end);
        });
    }
}

TEST(ReadDecimal, NullPositionGivesZero) {
    const Bytes digits = Ascii("123");
    // The data does start with digits, so the 0 comes from the null position and not from an empty
    // number.
    EXPECT_EQ(dorvel::ReadDecimal(digits.data(), 3, nullptr), 0U);
}

// ---------------------------------------------------------------------------
// HasModeEnterAck

TEST(ModeEnterAck, FoundOnlyAsThreeBytesTogether) {
    // The three bytes 37 20 00 may stand anywhere but must be adjacent and lie fully inside the
    // range. "after_a_seven" checks that a failed match at the first 37 does not swallow the
    // second one, which starts the real acknowledgement. "reply_header" shares its first byte with
    // the acknowledgement and must not pass for one.
    const struct {
        const char *name;
        Bytes bytes;
        bool found;
    } cases[] = {
        {"alone", Hex("37 20 00"), true},
        {"among_other_bytes", Hex("41 37 20 00 42"), true},
        {"at_the_end", Hex("00 00 00 37 20 00"), true},
        {"after_a_seven", Hex("37 37 20 00"), true},
        {"after_a_value_reply", Reply("119", "3") + Hex("37 20 00"), true},
        {"terminator_missing", Hex("37 20"), false},
        {"terminator_cut_off", Hex("41 37 20"), false},
        {"space_cut_off", Hex("41 42 37"), false},
        {"seven_cut_off", Hex("20 00 41"), false},
        {"space_doubled", Hex("37 20 20 00"), false},
        {"reply_header", Hex("37 27 00"), false},
        {"seven_missing", Hex("20 00"), false},
        {"zero_for_seven", Hex("00 20 00"), false},
        {"only_a_seven", Hex("37"), false},
        {"length_0", Bytes{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ForEachPlacement(c.bytes, [&c](const uint8_t *data, uint32_t length) {
            EXPECT_EQ(dorvel::HasModeEnterAck(data, length), c.found);
        });
    }
    // The length claims three bytes, so the null pointer has to be noticed by itself.
    EXPECT_FALSE(dorvel::HasModeEnterAck(nullptr, 3));
}

}  // namespace
