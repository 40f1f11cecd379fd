// The buzzer-control builder and the ring command beside it (key 210).
#ifndef DORVEL_COMMANDS_BUZZER_CONTROL_H
#define DORVEL_COMMANDS_BUZZER_CONTROL_H

#include "commands/cmd_base.h"

namespace dorvel {

constexpr uint32_t kKeyRing = 210;

// The ring command's one entry, ended by key 0.
extern const KeyValueEntry kRingSizes[];

// Builds nothing: every call gives status 4, whatever its arguments. The
// ring command, which needs two parameter bytes, is built by
// BuildRingCommand instead.
class CRavoBuzzerControl : public CLumoCmdBase {
public:
    int32_t BuildCommand(uint32_t key, uint8_t *out, uint32_t *len) override;
};

// The size of key's ring command: 8 for 210, else 0.
uint32_t GetRingCommandSize(uint32_t key);

// Writes the ring command 1B 28 41 03 00 61 first second. Statuses as for
// BuildCommand: 1 for a null pointer, 3 when *len is below 8.
int32_t BuildRingCommand(uint8_t *out, uint32_t *len, uint8_t first, uint8_t second);

}  // namespace dorvel

#endif
