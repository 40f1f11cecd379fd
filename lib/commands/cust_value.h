// Customized-value commands: mode-enter, mode-exit, the value requests, and
// the set-values command built from a record list.
#ifndef DORVEL_COMMANDS_CUST_VALUE_H
#define DORVEL_COMMANDS_CUST_VALUE_H

#include "commands/cmd_base.h"
#include "commands/cust_value_record.h"

namespace dorvel {

constexpr uint32_t kKeyModeEnter = 40;
constexpr uint32_t kKeyModeExit = 41;
// The fixed part of the set-values command; BuildCommand does not build it.
constexpr uint32_t kKeySetValues = 42;
// Value requests of the eight buzzer settings, 119 to 126.
constexpr uint32_t kKeyFirstBuzzerRequest = 190;
constexpr uint8_t kFirstBuzzerSetting = 119;
// Most records in one set-values command: 3 * count + 1 must fit its two
// length bytes.
constexpr uint32_t kMaxSetValuesRecords = 21844;

// Key and size of every customized-value command, ended by key 0.
extern const KeyValueEntry kCustValueSizes[];

class CRavoCustumValue final : public CLumoCmdBase {
public:
    int32_t BuildCommand(uint32_t key, uint8_t *out, uint32_t *len) override;

    // The size of key's command, or 0.
    static uint32_t GetCommandSize(uint32_t key);
};

// Encodes every record of list, in order, into one set-values command of
// 6 + 3 * count bytes. Statuses: 0; 1 for a null pointer or an empty list;
// 8 for more than 21844 records; 3 when *len is too short. On any status
// but 0, out and *len are untouched.
int32_t BuildSetValuesCommand(const CustValueRecordList &list, uint8_t *out, uint32_t *len);

}  // namespace dorvel

#endif
