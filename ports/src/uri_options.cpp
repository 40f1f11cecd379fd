/*
 * Builds the table of URI options and turns an option's text into a value. MakeTable describes
 * each option through Number or Words, with its range or words, its fallback text and a function
 * that stores the value. A caller finds an entry, has Parse check the text, and passes the
 * resulting number or word index to set. Parse does not touch the settings, and set does not check
 * its value, so Parse has to come first.
 */
#include "uri_options.h"

#include "dorvel_common/number.h"
#include "dorvel_sim/fault_names.h"
#include "ports_internal.h"

namespace dorvel::port {
namespace {

constexpr unsigned kLines = KindBit(PortKind::Tcp) | KindBit(PortKind::Serial) | KindBit(PortKind::UsbPrinter);
constexpr unsigned kSerial = KindBit(PortKind::Serial);
constexpr unsigned kSimulator = KindBit(PortKind::Simulator);

int Int(uint32_t value) { return static_cast<int>(value); }

template <typename Value>
std::string Text(Value value) {
    return std::to_string(value);
}

// The empty list of words is what makes Parse treat the option as a number.
UriOption Number(const char *name, unsigned kinds, uint32_t min, uint32_t max, std::string fallback,
                 void (*set)(PortSettings &, uint32_t)) {
    return UriOption{name, kinds, min, max, {}, "", fallback, false, set};
}

// fallback: the index of the word taken when none is named; -1: none.
UriOption Words(const char *name, unsigned kinds, std::vector<std::string> words, bool repeatable, int fallback,
                void (*set)(PortSettings &, uint32_t)) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : "|") + word;
    }
    // Copied out before words is moved into the result below, after which the list could no longer
    // be read.
    const std::string taken = fallback >= 0 ? words[static_cast<size_t>(fallback)] : std::string();
    return UriOption{name, kinds, 0, 0, std::move(words), text, taken, repeatable, set};
}

// Keeps the order of FaultNames, because the index of a word is later used to look up the same
// fault there.
std::vector<std::string> FaultWords() {
    size_t count = 0;
    const dorvel::sim::FaultName *faults = dorvel::sim::FaultNames(count);
    std::vector<std::string> words;
    for (size_t i = 0; i < count; ++i) {
        words.push_back(faults[i].name);
    }
    return words;
}

// The fallback texts are made from default-constructed LineOptions and Faults, so a change of a
// default there shows up here by itself.
std::vector<UriOption> MakeTable() {
    const LineOptions line;
    const dorvel::sim::Faults sim;
    return {
        Number("timeout", kEveryKind, 1, 600000, Text(line.timeoutMs),
               [](PortSettings &s, uint32_t v) { s.line.timeoutMs = Int(v); }),
        Number("gap", kLines, 0, 10000, "", [](PortSettings &s, uint32_t v) { s.line.idleGapMs = Int(v); }),
        Number("baud", kSerial, 50, 4000000, Text(line.baud),
               [](PortSettings &s, uint32_t v) { s.line.baud = Int(v); }),
        Number("data-bits", kSerial, 5, 8, Text(line.dataBits),
               [](PortSettings &s, uint32_t v) { s.line.dataBits = Int(v); }),
        // The words in the order of Parity and Flow.
        Words("parity", kSerial, {"none", "odd", "even", "mark", "space"}, false, static_cast<int>(line.parity),
              [](PortSettings &s, uint32_t v) { s.line.parity = static_cast<Parity>(v); }),
        Number("stop-bits", kSerial, 1, 2, Text(line.stopBits),
               [](PortSettings &s, uint32_t v) { s.line.stopBits = Int(v); }),
        Words("flow", kSerial, {"none", "xonxoff", "rtscts", "dtrdsr"}, false, static_cast<int>(line.flow),
              [](PortSettings &s, uint32_t v) { s.line.flow = static_cast<Flow>(v); }),
        Words("fault", kSimulator, FaultWords(), true, -1,
              [](PortSettings &s, uint32_t v) {
                  // v is the index Parse found among FaultWords, so it fits this table. count is
                  // needed for the call alone.
                  size_t count = 0;
                  dorvel::sim::FaultNames(count)[v].apply(s.sim);
              }),
        Number("fault-setting", kSimulator, 0, 255, "",
               [](PortSettings &s, uint32_t v) { s.sim.faultySetting = Int(v); }),
        Number("reply-delay", kSimulator, 0, 60000, Text(sim.replyDelayMs),
               [](PortSettings &s, uint32_t v) { s.sim.replyDelayMs = v; }),
        Number("split-reply", kSimulator, 0, 128, Text(sim.splitReplyAt),
               [](PortSettings &s, uint32_t v) { s.sim.splitReplyAt = v; }),
        Number("clamp-writes", kSimulator, 0, 65535, "",
               [](PortSettings &s, uint32_t v) { s.sim.clampWritesMax = static_cast<int32_t>(v); }),
    };
}

}  // namespace

bool UriOption::Parse(const std::string &text, uint32_t &value, std::string &problem) const {
    if (words.empty()) {
        // ParseNumber gets the upper limit, and the lower one is checked here: for baud, "49" is
        // refused since min is 50. value may have been written even then, so use it just after a
        // true result.
        if (!dorvel::common::ParseNumber(text, max, value) || value < min) {
            problem = "must be a number from " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        }
        return true;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        // The match is exact, so "Even" is not "even". For parity, "even" gives index 2, which set
        // casts to the enumeration.
        if (text == words[i]) {
            value = static_cast<uint32_t>(i);
            return true;
        }
    }
    problem = "must be ";
    for (size_t i = 0; i < words.size(); ++i) {
        // Commas go between the words and " or " before the last: "none, xonxoff, rtscts or
        // dtrdsr".
        problem += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return false;
}

const std::vector<UriOption> &UriOptions() {
    // Made once, never destroyed: hosts hold pointers into it.
    static const std::vector<UriOption> *table = new std::vector<UriOption>(MakeTable());
    return *table;
}

const UriOption *FindUriOption(const std::string &name) {
    for (const UriOption &option : UriOptions()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The name must be in the table, as the pointer is followed without a null check.
const UriOption &UriOptionNamed(const char *name) { return *FindUriOption(name); }

}  // namespace dorvel::port
