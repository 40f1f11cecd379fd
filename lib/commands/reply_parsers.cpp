/*
 * Finds and decodes printer replies in raw bytes. ExtractSettingValue relies on ParseValueReply,
 * which runs ScanReply with the value reply's header; ScanReply locates the header and reads two
 * decimal fields after it. Each layer adds its own checks, passes a failure from below up
 * unchanged, and writes the caller's result only after its last check. HasModeEnterAck is a
 * separate search that uses none of this.
 */
#include "commands/reply_parsers.h"

#include "interface/result_codes.h"

namespace dorvel {

namespace {

constexpr uint8_t kValueReplyHeaderBytes[2] = {0x37, 0x27};
constexpr uint8_t kSeparator = 0x1F;
constexpr uint8_t kTerminator = 0x00;
constexpr uint32_t kMostSetting = 255;
constexpr uint32_t kMostValue = 65535;

bool IsDigit(uint8_t byte) { return byte >= 0x30 && byte <= 0x39; }

// Reads one number at *position, which must be followed by terminator
// inside the data. False when there is no digit, the digits run to the end,
// or another byte follows them; otherwise *position is left on terminator.
bool ReadField(const uint8_t *data, uint32_t length, int32_t *position, uint8_t terminator, uint32_t *number) {
    const int32_t start = *position;
    *number = ReadDecimal(data, length, position);
    // An unmoved position means there was no digit; a position at length means the terminator is
    // missing. This test must come before data[*position] is read.
    if (*position == start || static_cast<uint32_t>(*position) >= length) {
        return false;
    }
    return data[*position] == terminator;
}

}  // namespace

const ReplyHeader kValueReplyHeader = {2, kValueReplyHeaderBytes};

bool HasModeEnterAck(const uint8_t *buffer, uint32_t length) {
    if (buffer == nullptr || length < 3) {
        return false;
    }
    // i is the last byte of a three-byte window, so starting at 2 keeps i - 2 in range.
    for (uint32_t i = 2; i < length; ++i) {
        if (buffer[i - 2] == 0x37 && buffer[i - 1] == 0x20 && buffer[i] == 0x00) {
            return true;
        }
    }
    return false;
}

uint32_t ReadDecimal(const uint8_t *data, uint32_t length, int32_t *position) {
    if (position == nullptr || data == nullptr || *position < 0) {
        return 0;
    }
    constexpr uint32_t kMost = 4294967295U;
    uint32_t number = 0;
    uint32_t p = static_cast<uint32_t>(*position);
    while (p < length && IsDigit(data[p])) {
        const uint32_t digit = static_cast<uint32_t>(data[p] - 0x30);
        // The test runs before the multiplication so that nothing wraps. For 4294967296 the last
        // digit is 6 and the limit (4294967295 - 6) / 10 = 429496728; number is 429496729, so the
        // result saturates. Once there, further digits leave it saturated.
        number = (number > (kMost - digit) / 10) ? kMost : number * 10 + digit;
        ++p;
    }
    // Indexes are signed 32-bit; a run of digits that would carry the index
    // past that simply ends there (no reply is that long).
    *position = p > 0x7FFFFFFFU ? 0x7FFFFFFF : static_cast<int32_t>(p);
    return number;
}

int32_t ScanReply(const ReplyHeader *header, const uint8_t *data, uint32_t length, ReplyFields *fields) {
    if (data == nullptr || length == 0 || header == nullptr || fields == nullptr) {
        return kStatusMissingArgument;
    }
    // A zero or negative header length skips this test and is refused by the next one, so the cast
    // never turns a negative length into a huge one.
    if (header->length > 0 && length < static_cast<uint32_t>(header->length)) {
        return kStatusBadReply;
    }
    if (header->length <= 1) {
        return kStatusNotBuilt;
    }
    if (header->bytes == nullptr) {
        return kStatusMissingArgument;
    }
    const uint32_t headerLength = static_cast<uint32_t>(header->length);
    uint32_t after = 0;  // index right after the first header
    bool found = false;
    for (uint32_t start = 0; start + headerLength <= length && !found; ++start) {
        uint32_t matched = 0;
        while (matched < headerLength && data[start + matched] == header->bytes[matched]) {
            ++matched;
        }
        if (matched == headerLength) {
            found = true;
            after = start + headerLength;
        }
    }
    // The field readers use a signed 32-bit position, so a header ending beyond that range is
    // refused before the cast.
    if (!found || after > 0x7FFFFFFFU) {
        return kStatusBadReply;
    }
    // With 37 27 31 31 39 1F 32 30 30 00, after is 2, the setting reads as 119 with position on
    // the 1F at index 5, and the value reads as 200, ending on the 00 at index 9.
    int32_t position = static_cast<int32_t>(after);
    uint32_t setting = 0;
    if (!ReadField(data, length, &position, kSeparator, &setting) || setting > kMostSetting) {
        return kStatusBadReply;
    }
    ++position;  // past the separator
    uint32_t value = 0;
    if (!ReadField(data, length, &position, kTerminator, &value)) {
        return kStatusBadReply;
    }
    fields->setting = static_cast<uint8_t>(setting);
    fields->value = value;
    return kStatusOk;
}

int32_t ParseValueReply(const uint8_t *data, uint32_t length, CustValueRecord *record) {
    if (record == nullptr) {
        return kStatusMissingArgument;
    }
    ReplyFields fields{};
    const int32_t status = ScanReply(&kValueReplyHeader, data, length, &fields);
    if (status != kStatusOk) {
        return status;
    }
    // ScanReply leaves the value at 32 bits, saturated if need be, so an overlong number fails
    // here instead of being cut to a plausible 16-bit value.
    if (fields.value > kMostValue) {
        return kStatusBadReply;
    }
    record->setting = fields.setting;
    record->value = static_cast<uint16_t>(fields.value);
    return kStatusOk;
}

int32_t ExtractSettingValue(const uint8_t *data, uint32_t length, uint8_t expected, uint16_t *value) {
    if (data == nullptr || length == 0 || value == nullptr) {
        return kStatusMissingArgument;
    }
    CustValueRecord record{};
    const int32_t status = ParseValueReply(data, length, &record);
    if (status != kStatusOk) {
        return status;
    }
    if (record.setting != expected) {
        return kStatusOtherSetting;
    }
    *value = record.value;
    return kStatusOk;
}

}  // namespace dorvel
