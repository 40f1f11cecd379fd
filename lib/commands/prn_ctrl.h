// Printer-control commands (keys 20 to 30).
#ifndef DORVEL_COMMANDS_PRN_CTRL_H
#define DORVEL_COMMANDS_PRN_CTRL_H

#include "commands/cmd_base.h"

namespace dorvel {

// The key of printer-control command 20, sent around the ring command and
// before the setting mode.
constexpr uint32_t kKeyPrinterControl = 20;

// Key and size of every printer-control command, ended by key 0.
extern const KeyValueEntry kPrinterControlSizes[];

class CRavoPRNCtrl final : public CLumoCmdBase {
public:
    int32_t BuildCommand(uint32_t key, uint8_t *out, uint32_t *len) override;

    // The size of key's command, or 0.
    static uint32_t GetCommandSize(uint32_t key);
};

}  // namespace dorvel

#endif
