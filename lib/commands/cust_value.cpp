#include "commands/cust_value.h"

#include "interface/result_codes.h"

namespace dorvel {

namespace {

// Every customized-value command starts with these three bytes, then a
// two-byte parameter length (least significant first) that counts the bytes
// after it, then a function byte.
constexpr uint8_t kPrefix[3] = {0x1D, 0x28, 0x45};
constexpr uint8_t kFunctionSetValues = 0x05;

constexpr uint8_t kModeEnter[8] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
constexpr uint8_t kModeExit[9] = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

// The setting number that each value request asks for, by key, ended by
// key 0.
constexpr KeyValueEntry kValueRequests[] = {
    {45, 111},  {46, 112},  {47, 8},    {48, 9},    {60, 3},    {61, 5},    {62, 6},    {63, 97},
    {64, 98},   {65, 117},  {66, 11},   {67, 12},   {68, 127},  {70, 101},  {71, 102},  {72, 103},
    {73, 104},  {74, 105},  {80, 100},  {85, 10},   {190, 119}, {191, 120}, {192, 121}, {193, 122},
    {194, 123}, {195, 124}, {196, 125}, {197, 126}, {0, 0},
};

}  // namespace

constexpr KeyValueEntry kCustValueSizes[] = {
    {40, 8},  {41, 9},  {42, 6},  {45, 7},  {46, 7},  {47, 7},  {48, 7},  {60, 7},  {61, 7},
    {62, 7},  {63, 7},  {64, 7},  {65, 7},  {66, 7},  {67, 7},  {68, 7},  {70, 7},  {71, 7},
    {72, 7},  {73, 7},  {74, 7},  {80, 7},  {85, 7},  {190, 7}, {191, 7}, {192, 7}, {193, 7},
    {194, 7}, {195, 7}, {196, 7}, {197, 7}, {0, 0},
};

namespace {

// Direct indexes over the two tables above, so that a key near their ends
// (the buzzer requests 190 to 197) costs no more than one at their start.
constexpr uint32_t kKeyLimit = 198;
static_assert(KeyIndex<kKeyLimit>::Covers(kCustValueSizes) && KeyIndex<kKeyLimit>::Covers(kValueRequests),
              "every customized-value key is below the index limit");
constexpr KeyIndex<kKeyLimit> kSizeOf(kCustValueSizes);
constexpr KeyIndex<kKeyLimit> kSettingOf(kValueRequests);

// Every value request is in the size table with the 7 bytes it is built in,
// and asks for a setting from 1 to 255 (0 in the index means no request).
constexpr bool RequestsAreWellFormed() {
    for (const KeyValueEntry &entry : kValueRequests) {
        if (entry.key != 0 && (kSizeOf(entry.key) != 7 || entry.value == 0 || entry.value > 255)) {
            return false;
        }
    }
    return true;
}
static_assert(RequestsAreWellFormed(), "each value request has size 7 and a setting from 1 to 255");

}  // namespace

uint32_t CRavoCustumValue::GetCommandSize(uint32_t key) { return kSizeOf(key); }

int32_t CRavoCustumValue::BuildCommand(uint32_t key, uint8_t *out, uint32_t *len) {
    const uint8_t *bytes = nullptr;
    uint8_t request[7] = {kPrefix[0], kPrefix[1], kPrefix[2], 0x02, 0x00, 0x06, 0x00};
    if (key == kKeyModeEnter) {
        bytes = kModeEnter;
    } else if (key == kKeyModeExit) {
        bytes = kModeExit;
    } else if (kSettingOf(key) != 0) {
        request[6] = static_cast<uint8_t>(kSettingOf(key));
        bytes = request;
    }
    return BuildFromTable(key, out, len, kSizeOf(key), bytes);
}

int32_t BuildSetValuesCommand(const CustValueRecordList &list, uint8_t *out, uint32_t *len) {
    if (out == nullptr || len == nullptr) {
        return kStatusMissingArgument;
    }
    const uint32_t count = list.Count();
    if (count == 0) {
        return kStatusMissingArgument;
    }
    if (count > kMaxSetValuesRecords) {
        return kStatusTooManyRecords;
    }
    const uint32_t size = CRavoCustumValue::GetCommandSize(kKeySetValues) + 3 * count;
    if (size > *len) {
        return kStatusBufferTooSmall;
    }
    const uint32_t parameterLength = 3 * count + 1;
    out[0] = kPrefix[0];
    out[1] = kPrefix[1];
    out[2] = kPrefix[2];
    out[3] = static_cast<uint8_t>(parameterLength & 0xFFU);
    out[4] = static_cast<uint8_t>(parameterLength >> 8);
    out[5] = kFunctionSetValues;
    uint8_t *record = out + 6;
    for (uint32_t i = 0; i < count; ++i, record += 3) {
        const CustValueRecord &entry = list.At(i);
        record[0] = entry.setting;
        record[1] = static_cast<uint8_t>(entry.value & 0xFFU);
        record[2] = static_cast<uint8_t>(entry.value >> 8);
    }
    *len = size;
    return kStatusOk;
}

}  // namespace dorvel
