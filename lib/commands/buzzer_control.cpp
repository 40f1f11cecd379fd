/*
 * Builds the eight-byte ring command, its size looked up in an index made from the key table at
 * compile time. The class's own builder refuses every key.
 */
#include "commands/buzzer_control.h"

#include "interface/result_codes.h"

namespace dorvel {

constexpr KeyValueEntry kRingSizes[] = {{kKeyRing, 8}, {0, 0}};

namespace {

constexpr uint32_t kKeyLimit = kKeyRing + 1;
static_assert(KeyIndex<kKeyLimit>::Covers(kRingSizes), "the ring key is below the index limit");
constexpr KeyIndex<kKeyLimit> kSizeOf(kRingSizes);

}  // namespace

int32_t CRavoBuzzerControl::BuildCommand(uint32_t, uint8_t *, uint32_t *) { return kStatusNotBuilt; }

uint32_t GetRingCommandSize(uint32_t key) { return kSizeOf(key); }

int32_t BuildRingCommand(uint8_t *out, uint32_t *len, uint8_t first, uint8_t second) {
    if (out == nullptr || len == nullptr) {
        return kStatusMissingArgument;
    }
    const uint32_t size = GetRingCommandSize(kKeyRing);
    // On entry *len is the room: 7 gives status 3 with nothing written, 20 succeeds and becomes 8.
    if (size > *len) {
        return kStatusBufferTooSmall;
    }
    // The loop copies size bytes, so the table's 8 must match this array's length.
    const uint8_t command[8] = {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, first, second};
    for (uint32_t i = 0; i < size; ++i) {
        out[i] = command[i];
    }
    *len = size;
    return kStatusOk;
}

}  // namespace dorvel
