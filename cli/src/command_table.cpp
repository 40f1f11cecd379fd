/*
 * Keeps the subcommands in one static table and searches it in table order by name, by enum value
 * or by likeness. The likeness search measures the edit distance from the typed word to each name
 * and keeps the smallest within a limit. The pointers handed out point into that table, so they
 * stay valid until the program ends.
 */
#include "command_table.h"

#include <algorithm>

namespace dorvel_cli {
namespace {

// The edit distance of a and b, a swap of two neighbours counting as one
// edit (optimal string alignment).
size_t EditDistance(const std::string &a, const std::string &b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; column 0
    // and row 0 are pure deletions and insertions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap builds on the cell two back in both directions: for gte and get, d[1][1] is
            // 0, so the result is 1, where two changes would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

const std::vector<CommandInfo> &CommandTable() {
    static const std::vector<CommandInfo> table = {
        {Command::Get, "get", "Read buzzer values: slot, setting number, value (default all eight slots)"},
        {Command::Set, "set",
         "Write buzzer values (0 to 65535), then read each back and compare (set --no-verify: not)"},
        {Command::Ring, "ring",
         "Read slot 0 to see that the printer answers (ring --no-check: not), then send the ring command with two "
         "parameter bytes"},
        {Command::Apply, "apply",
         "Bring the printers to a profile: read its slots, write those that differ, read them back (apply "
         "--dry-run: write nothing)"},
        {Command::Status, "status", "Read slot 0 of every printer once: a table of which answer"},
        {Command::Ports, "ports",
         "List the serial ports and USB printer devices present (with --port: just those), with what is known of "
         "each; no printer is talked to"},
        {Command::Serve, "serve",
         "Serve a page and a JSON API for the printers (those of the configuration file, or of --port, --printer, "
         "--all) on the local machine until SIGINT or SIGTERM"},
    };
    return table;
}

const CommandInfo *FindCommand(const std::string &name) {
    for (const CommandInfo &info : CommandTable()) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

const CommandInfo *NearestCommand(const std::string &word) {
    constexpr size_t kMostEdits = 2;
    const CommandInfo *nearest = nullptr;
    size_t best = kMostEdits + 1;
    for (const CommandInfo &info : CommandTable()) {
        const size_t distance = EditDistance(word, info.name);
        // The second test refuses a word that would have to change throughout: gx is 2 edits from
        // get, but 2 is not below its length of 2, so nothing is suggested.
        if (distance < best && distance < word.size()) {
            best = distance;
            nearest = &info;
        }
    }
    return nearest;
}

const char *CommandName(Command command) {
    for (const CommandInfo &info : CommandTable()) {
        if (info.command == command) {
            return info.name;
        }
    }
    return "?";
}

}  // namespace dorvel_cli
