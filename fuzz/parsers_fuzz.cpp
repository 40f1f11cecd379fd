// libFuzzer target for the reply parsers. Each input is copied into a heap
// block of exactly its size, so the address sanitizer reports any read
// outside the range, and handed to every parser; the answers are checked
// against a plain re-reading of the same bytes done here, independently of
// the library's code:
//   - HasModeEnterAck agrees with a naive search for 37 20 00;
//   - ReadDecimal gives the saturated number of the digit run and the index
//     after it;
//   - ScanReply (the value reply's header, and a header taken from the
//     input), ParseValueReply and ExtractSettingValue, the latter for every
//     setting number 0 to 255, give a status of their documented set, fill
//     their outputs only on status 0 and only with what the bytes spell;
//   - no parser changes the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/reply_parsers.h"

namespace {

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

constexpr uint32_t kMost32 = 0xFFFFFFFFU;

// An exactly sized heap copy of some bytes.
struct Copy {
    Copy(const uint8_t *bytes, size_t size) : data(new uint8_t[size]), length(static_cast<uint32_t>(size)) {
        if (size > 0) {
            std::memcpy(data.get(), bytes, size);
        }
    }
    std::unique_ptr<uint8_t[]> data;
    uint32_t length;
};

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The digit run at p: its number held at 4294967295 once it passes it, and
// the index after the run.
struct Number {
    uint32_t value;
    uint32_t end;
};

Number DigitsAt(const uint8_t *data, uint32_t length, uint32_t p) {
    uint64_t value = 0;
    while (p < length && IsDigit(data[p])) {
        value = value * 10 + static_cast<uint64_t>(data[p] - '0');
        if (value > kMost32) {
            value = kMost32;
        }
        ++p;
    }
    return {static_cast<uint32_t>(value), p};
}

bool NaiveHasAck(const uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i + 3 <= length; ++i) {
        if (data[i] == 0x37 && data[i + 1] == 0x20 && data[i + 2] == 0x00) {
            return true;
        }
    }
    return false;
}

struct Scan {
    int32_t status;
    uint32_t setting;
    uint32_t value;
};

// What a scan for header must give: 1 for no data, 6 for data shorter than
// the header, 4 for a header under two bytes, then the first occurrence of
// the header followed by <digits> 1F <digits> 00 with a setting number up
// to 255, else 6.
Scan ExpectedScan(const uint8_t *header, int32_t headerLength, const uint8_t *data, uint32_t length) {
    if (length == 0) {
        return {1, 0, 0};
    }
    if (headerLength > 0 && length < static_cast<uint32_t>(headerLength)) {
        return {6, 0, 0};
    }
    if (headerLength <= 1) {
        return {4, 0, 0};
    }
    const uint32_t h = static_cast<uint32_t>(headerLength);
    uint32_t start = 0;
    for (; start + h <= length; ++start) {
        if (std::memcmp(data + start, header, h) == 0) {
            break;
        }
    }
    if (start + h > length) {
        return {6, 0, 0};
    }
    const uint32_t first = start + h;
    const Number setting = DigitsAt(data, length, first);
    if (setting.end == first || setting.end >= length || data[setting.end] != 0x1F || setting.value > 255) {
        return {6, 0, 0};
    }
    const uint32_t second = setting.end + 1;
    const Number value = DigitsAt(data, length, second);
    if (value.end == second || value.end >= length || data[value.end] != 0x00) {
        return {6, 0, 0};
    }
    return {0, setting.value, value.value};
}

void CheckReadDecimal(const Copy &copy, int32_t start) {
    int32_t position = start;
    const uint32_t number = dorvel::ReadDecimal(copy.data.get(), copy.length, &position);
    if (start < 0 || static_cast<uint32_t>(start) >= copy.length || !IsDigit(copy.data[static_cast<size_t>(start)])) {
        FUZZ_CHECK(number == 0);
        FUZZ_CHECK(position == start);
        return;
    }
    const Number expected = DigitsAt(copy.data.get(), copy.length, static_cast<uint32_t>(start));
    FUZZ_CHECK(number == expected.value);
    FUZZ_CHECK(position == static_cast<int32_t>(expected.end));
}

void CheckValueReply(const Copy &copy) {
    const uint8_t *data = copy.data.get();
    const Scan expected = ExpectedScan(dorvel::kValueReplyHeader.bytes, dorvel::kValueReplyHeader.length, data,
                                       copy.length);
    FUZZ_CHECK(expected.status == 0 || expected.status == 1 || expected.status == 6);

    dorvel::ReplyFields fields{0xEE, 0xDEADBEEFU};
    FUZZ_CHECK(dorvel::ScanReply(&dorvel::kValueReplyHeader, data, copy.length, &fields) == expected.status);
    if (expected.status == 0) {
        FUZZ_CHECK(fields.setting == expected.setting);
        FUZZ_CHECK(fields.value == expected.value);
    }

    const int32_t parse = expected.status == 0 && expected.value > 65535 ? 6 : expected.status;
    dorvel::CustValueRecord record{0xEE, 0xDEAD};
    FUZZ_CHECK(dorvel::ParseValueReply(data, copy.length, &record) == parse);
    if (parse == 0) {
        FUZZ_CHECK(record.setting == expected.setting);
        FUZZ_CHECK(record.value == expected.value);
    }

    for (uint32_t asked = 0; asked <= 255; ++asked) {
        const uint16_t untouched = static_cast<uint16_t>(0xA500U + asked);
        uint16_t value = untouched;
        const int32_t status = dorvel::ExtractSettingValue(data, copy.length, static_cast<uint8_t>(asked), &value);
        FUZZ_CHECK(status == 0 || status == 1 || status == 6 || status == 9);
        const int32_t wanted = parse != 0 ? parse : (expected.setting == asked ? 0 : 9);
        FUZZ_CHECK(status == wanted);
        if (status == 0) {
            FUZZ_CHECK(value == expected.value);
        } else {
            FUZZ_CHECK(value == untouched);
        }
    }
}

// A header of -1 to 4 bytes taken from the front of the input, scanned
// over the rest, each in its own exactly sized block.
void CheckOtherHeader(const uint8_t *bytes, size_t size) {
    if (size == 0) {
        return;
    }
    const int32_t headerLength = static_cast<int32_t>(bytes[0] % 6) - 1;
    const size_t headerBytes = headerLength > 0 ? static_cast<size_t>(headerLength) : 0;
    if (size < 1 + headerBytes) {
        return;
    }
    const Copy header(bytes + 1, headerBytes);
    const Copy data(bytes + 1 + headerBytes, size - 1 - headerBytes);
    const dorvel::ReplyHeader reply = {headerLength, header.data.get()};
    const Scan expected = ExpectedScan(header.data.get(), headerLength, data.data.get(), data.length);
    dorvel::ReplyFields fields{0xEE, 0xDEADBEEFU};
    FUZZ_CHECK(dorvel::ScanReply(&reply, data.data.get(), data.length, &fields) == expected.status);
    if (expected.status == 0) {
        FUZZ_CHECK(fields.setting == expected.setting);
        FUZZ_CHECK(fields.value == expected.value);
    }
    FUZZ_CHECK(std::memcmp(header.data.get(), bytes + 1, headerBytes) == 0);
    FUZZ_CHECK(data.length == 0 || std::memcmp(data.data.get(), bytes + 1 + headerBytes, data.length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size > 0x10000) {
        return -1;  // replies are short; keep the search on what matters
    }
    const Copy copy(bytes, size);

    FUZZ_CHECK(dorvel::HasModeEnterAck(copy.data.get(), copy.length) == NaiveHasAck(bytes, copy.length));

    CheckReadDecimal(copy, 0);
    if (size > 0) {
        // A start taken from the input: inside, at and past the end.
        CheckReadDecimal(copy, static_cast<int32_t>(bytes[0] % (size + 2)));
        CheckReadDecimal(copy, static_cast<int32_t>(size));
    }

    CheckValueReply(copy);
    CheckOtherHeader(bytes, size);

    FUZZ_CHECK(size == 0 || std::memcmp(copy.data.get(), bytes, size) == 0);
    return 0;
}
