/*
 * Serves fixed byte sequences by key. One table gives a command's size and another its bytes, and
 * BuildCommand passes both lookups to BuildFromTable, so a new command needs a row in each.
 */
#include "commands/prn_ctrl.h"

namespace dorvel {

constexpr KeyValueEntry kPrinterControlSizes[] = {
    {20, 11}, {22, 3}, {23, 3}, {24, 3}, {25, 3}, {28, 3}, {29, 3}, {30, 2}, {0, 0},
};

namespace {

struct PrinterControlBytes {
    uint32_t key;
    uint8_t bytes[11];
};

// Shorter rows are filled with zeros up to 11 bytes, so only the size table tells where a command
// ends: key 30 is 2 bytes, 1C 2E.
constexpr PrinterControlBytes kCommands[] = {
    {20, {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
    {22, {0x1B, 0x4D, 0x30}},
    {23, {0x1B, 0x4D, 0x31}},
    {24, {0x1B, 0x21, 0x00}},
    {25, {0x1B, 0x21, 0x01}},
    {28, {0x1B, 0x25, 0x01}},
    {29, {0x1B, 0x25, 0x00}},
    {30, {0x1C, 0x2E}},
};

const uint8_t *BytesOf(uint32_t key) {
    for (const PrinterControlBytes &command : kCommands) {
        if (command.key == key) {
            return command.bytes;
        }
    }
    // Keys without a row, such as 21, 26 and 27, end here.
    return nullptr;
}

// A direct index over the size table (keys 20 to 30).
constexpr uint32_t kKeyLimit = 31;
static_assert(KeyIndex<kKeyLimit>::Covers(kPrinterControlSizes), "every printer-control key is below 31");
constexpr KeyIndex<kKeyLimit> kSizeOf(kPrinterControlSizes);

}  // namespace

uint32_t CRavoPRNCtrl::GetCommandSize(uint32_t key) { return kSizeOf(key); }

int32_t CRavoPRNCtrl::BuildCommand(uint32_t key, uint8_t *out, uint32_t *len) {
    return BuildFromTable(key, out, len, GetCommandSize(key), BytesOf(key));
}

}  // namespace dorvel
