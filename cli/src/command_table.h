// dorvel's subcommands: one table serves the parser, --help, the lookup of
// a name and the "did you mean" of a name that is none.
#ifndef DORVEL_CLI_COMMAND_TABLE_H
#define DORVEL_CLI_COMMAND_TABLE_H

#include <string>
#include <vector>

#include "printer_run.h"

namespace dorvel_cli {

struct CommandInfo {
    Command command;
    const char *name;     // as typed: "get"
    const char *summary;  // its line in --help
};

// Every subcommand, in the order --help lists them.
const std::vector<CommandInfo> &CommandTable();

// The subcommand called name, or null.
const CommandInfo *FindCommand(const std::string &name);

// The subcommand whose name word most likely misspells: the nearest by
// edit distance (a letter left out, added, changed, or two swapped), at
// most 2 away and nearer than the word is long; the first in the table on a
// tie. Null when none is that near.
const CommandInfo *NearestCommand(const std::string &word);

}  // namespace dorvel_cli

#endif
