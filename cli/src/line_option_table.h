// The line options of a printer (--timeout, --baud, ...), named once for the
// command line and the configuration file: each option's name, its range or
// its words, and which of them a source gave.
#ifndef DORVEL_CLI_LINE_OPTION_TABLE_H
#define DORVEL_CLI_LINE_OPTION_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port_internals.h"

namespace dorvel_cli {

enum class LineField : unsigned { Timeout, Gap, Baud, DataBits, Parity, StopBits, Flow };

struct LineOptionInfo {
    LineField field;
    const char *name;   // "--NAME" on the command line, "NAME = ..." in the configuration file
    uint32_t min;       // a number's range
    uint32_t max;
    std::vector<std::string> words;  // parity and flow: the words taken, in the order of their enum; else empty
};

// Every line option, in the order of LineField.
const std::vector<LineOptionInfo> &LineOptionTable();
const LineOptionInfo &LineOptionOf(LineField field);

// "none, odd, even, mark or space".
std::string WordList(const LineOptionInfo &option);
// The place of word among the option's words; their number when it is not
// one of them.
size_t WordIndex(const LineOptionInfo &option, const std::string &word);

// The line options one source gave (the command line, a printer's table in
// the configuration file), with their values.
class GivenLineOptions {
public:
    // value: within the option's range; index: into its words.
    void SetNumber(LineField field, uint32_t value);
    void SetWord(LineField field, size_t index);
    // The field's value in from, as given.
    void Take(LineField field, const LineOptions &from);
    bool Has(LineField field) const { return (given_ & Bit(field)) != 0; }
    // base, with each option given here in place of base's own.
    LineOptions Over(const LineOptions &base) const;

private:
    static unsigned Bit(LineField field) { return 1U << static_cast<unsigned>(field); }
    LineOptions values_;
    unsigned given_ = 0;
};

}  // namespace dorvel_cli

#endif
