/*
 * Looks up values in key tables and copies finished command bytes to the caller under one shared
 * set of checks.
 */
#include "commands/cmd_base.h"

#include <cstring>

#include "interface/result_codes.h"

namespace dorvel {

uint32_t WalkKeyTable(uint32_t key, const KeyValueEntry *table) {
    if (table == nullptr) {
        return 0;
    }
    // Only key 0 ends an unsuccessful walk, so a table lacking it would be read past its end.
    for (const KeyValueEntry *entry = table; entry->key != 0; ++entry) {
        if (entry->key == key) {
            return entry->value;
        }
    }
    return 0;
}

CLumoCmdBase::~CLumoCmdBase() = default;

uint32_t CLumoCmdBase::LookupKeyValue(uint32_t key, const KeyValueEntry *table) { return WalkKeyTable(key, table); }

int32_t CLumoCmdBase::BuildFromTable(uint32_t key, uint8_t *out, uint32_t *len, uint32_t size, const uint8_t *bytes) {
    if (key == 0 || out == nullptr || len == nullptr) {
        return kStatusMissingArgument;
    }
    if (size > *len) {
        return kStatusBufferTooSmall;
    }
    // An absent key has size 0, so it passes the room test even with *len 0 and gets status 4, not
    // 3.
    if (size == 0 || bytes == nullptr) {
        return kStatusNotBuilt;
    }
    std::memcpy(out, bytes, size);
    *len = size;
    return kStatusOk;
}

}  // namespace dorvel
