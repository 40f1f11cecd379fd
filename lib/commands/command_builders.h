// Everything that turns a command key into the printer's bytes, and the
// readers of the printer's replies.
#ifndef DORVEL_COMMANDS_COMMAND_BUILDERS_H
#define DORVEL_COMMANDS_COMMAND_BUILDERS_H

#include "commands/buzzer_control.h"
#include "commands/cmd_base.h"
#include "commands/cust_value.h"
#include "commands/cust_value_record.h"
#include "commands/prn_ctrl.h"
#include "commands/reply_parsers.h"

#endif
