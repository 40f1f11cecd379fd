// The options of a port URI's query, in one table: the URI parser reads
// it, dorvel_port_option() hands it to hosts (dorvel makes its line
// options, --timeout to --sim-clamp-writes, and its configuration file's
// keys from it), and tests hold every other copy against it (the header's
// list, the manual, Python's checks, the Ansible module's documentation).
// The fault names come from the simulator's own table
// (dorvel_sim/fault_names.h).
#ifndef DORVEL_PORT_URI_OPTIONS_H
#define DORVEL_PORT_URI_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port_target.h"

namespace dorvel::port {

struct PortSettings;

// The kinds of port that take an option, one bit each.
constexpr unsigned KindBit(PortKind kind) { return 1U << static_cast<unsigned>(kind); }
constexpr unsigned kEveryKind = KindBit(PortKind::Simulator) | KindBit(PortKind::Tcp) | KindBit(PortKind::Serial) |
                                KindBit(PortKind::UsbPrinter);

struct UriOption {
    std::string name;                // as the query writes it
    unsigned kinds;                  // KindBit of each kind that takes it
    uint32_t min;                    // a number's range
    uint32_t max;
    std::vector<std::string> words;  // the words it takes, in the order of their index; empty: a number
    std::string wordText;            // the words joined by '|'
    // Its value when none is named, as a query writes it (from the defaults
    // of LineOptions and of the simulator's Faults); empty: none, or one
    // chosen for the line (gap).
    std::string fallback;
    bool repeatable;                 // may be named more than once (each names one more)
    // Sets value (the number, or the index of the word) in settings.
    void (*set)(PortSettings &settings, uint32_t value);

    bool TakenBy(PortKind kind) const { return (kinds & KindBit(kind)) != 0; }
    // Reads text as this option's value: false with problem ("must be a
    // number from 1 to 600000", "must be none, odd, even, mark or space").
    bool Parse(const std::string &text, uint32_t &value, std::string &problem) const;
};

// Every option, in the order the header lists them: timeout, gap, baud,
// data-bits, parity, stop-bits, flow, fault, fault-setting, reply-delay,
// split-reply, clamp-writes.
const std::vector<UriOption> &UriOptions();

// The option of that name, or null.
const UriOption *FindUriOption(const std::string &name);

// The one that must exist (timeout, gap: the options record's fields).
const UriOption &UriOptionNamed(const char *name);

}  // namespace dorvel::port

#endif
