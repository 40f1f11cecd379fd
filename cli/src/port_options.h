// The port library's line options as dorvel takes them: the library's one
// table (dorvel_port_option), from which the command line makes --timeout
// to --flow and --sim-fault to --sim-clamp-writes and the configuration
// file its keys; and the options one source gave, which go to the library
// as default options in a query's form, under each port's own query.
#ifndef DORVEL_CLI_PORT_OPTIONS_H
#define DORVEL_CLI_PORT_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dorvel_cli {

struct PortOption {
    std::string name;                // as a query writes it: "timeout", "data-bits", "fault"
    uint32_t kinds = 0;              // bit (1 << DORVEL_PORT_KIND_...) of each kind of port that takes it
    std::vector<std::string> words;  // the words it takes; empty: a number from min to max
    uint32_t min = 0;
    uint32_t max = 0;
    std::string fallback;            // its value when nothing names it; empty: none, or chosen for the line
    bool repeatable = false;

    // An option of the built-in simulator alone: --sim-NAME on the command
    // line, and no key of the configuration file.
    bool ForSimulatorOnly() const;
};

// Every option of the port library, in its order.
const std::vector<PortOption> &PortOptions();
// The option of that name, or null.
const PortOption *FindPortOption(const std::string &name);

// "none, odd, even, mark or space".
std::string WordList(const PortOption &option);

// The options one source gave, by name, each value as a query writes it
// (a number in decimal).
class GivenOptions {
public:
    // Sets name's value, in place of what it had (a repeatable option
    // takes one more).
    void Set(const std::string &name, const std::string &value);
    bool Has(const std::string &name) const { return values_.count(name) > 0; }
    // These options, and base's where these do not name one.
    GivenOptions Over(const GivenOptions &base) const;
    // "timeout=500&baud=19200&fault=busy", in the library's order; empty
    // when none is given.
    std::string Query() const;

private:
    std::map<std::string, std::vector<std::string>> values_;
};

}  // namespace dorvel_cli

#endif
