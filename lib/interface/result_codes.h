// Result codes and the two tables that turn internal statuses into them.
// The codes themselves are part of the public header.
#ifndef DORVEL_INTERFACE_RESULT_CODES_H
#define DORVEL_INTERFACE_RESULT_CODES_H

#include <cstdint>

#include "dorvel.h"
#include "dorvel_port_status.h"

namespace dorvel {

// Builder/parser statuses.
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusMissingArgument = 1;
constexpr int32_t kStatusBufferTooSmall = 3;
constexpr int32_t kStatusNotBuilt = 4;
constexpr int32_t kStatusBadReply = 6;
constexpr int32_t kStatusTooManyRecords = 8;
constexpr int32_t kStatusOtherSetting = 9;

// Builder/parser status to result code; -9999 for a status not in the table.
int32_t TranslateBuilderStatus(int32_t status);

// Port status to result code; -9999 for a status not in the table.
int32_t TranslatePortStatus(uint32_t status);

}  // namespace dorvel

#endif
