// Readers of the printer's two replies: the mode-enter acknowledgement
// 37 20 00, and the value reply 37 27 <setting digits> 1F <value digits> 00.
// Each takes a byte range, never reads outside it, never changes it and takes
// nothing from the heap.
#ifndef DORVEL_COMMANDS_REPLY_PARSERS_H
#define DORVEL_COMMANDS_REPLY_PARSERS_H

#include <cstdint>

#include "commands/cust_value_record.h"

namespace dorvel {

// The header a reply scan looks for.
struct ReplyHeader {
    int32_t length;
    const uint8_t *bytes;
};

// What a reply scan extracts.
struct ReplyFields {
    uint8_t setting;
    uint32_t value;
};

// The value reply's header, 37 27.
extern const ReplyHeader kValueReplyHeader;

// True when 37 20 00 stands anywhere in the length bytes of buffer.
bool HasModeEnterAck(const uint8_t *buffer, uint32_t length);

// Reads the run of ASCII digits starting at *position and moves *position
// past it. The number saturates at 4294967295 (the digits are still
// consumed). No digit there: 0, and *position unchanged. Null position: 0.
uint32_t ReadDecimal(const uint8_t *data, uint32_t length, int32_t *position);

// Finds the first occurrence of header in data and reads the setting number
// and value that follow it. Statuses: 0; 1 for a null pointer or no data;
// 6 for no header or a malformed reply after the first one, or a setting
// number above 255; 4 for a header shorter than two bytes.
int32_t ScanReply(const ReplyHeader *header, const uint8_t *data, uint32_t length, ReplyFields *fields);

// ScanReply with the value reply's header; 6 also for a value above 65535.
int32_t ParseValueReply(const uint8_t *data, uint32_t length, CustValueRecord *record);

// The value of the reply for setting expected. Statuses as ParseValueReply,
// 1 for a null value, and 9 for a well-formed reply for another setting.
// *value is written only on status 0.
int32_t ExtractSettingValue(const uint8_t *data, uint32_t length, uint8_t expected, uint16_t *value);

}  // namespace dorvel

#endif
