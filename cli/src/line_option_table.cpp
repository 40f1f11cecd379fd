/*
 * Holds the table of line options and the set of those that one source gave. A word is looked up
 * with WordIndex and stored by its index with SetWord, a number is stored with SetNumber, and Over
 * then lays the given values on a base. A value in values_ counts only when its bit in given_ is
 * set.
 */
#include "line_option_table.h"

namespace dorvel_cli {

// LineOptionOf uses the field's number as the index, so a row out of LineField order would return
// another option's data. The table is built on the first call and lives until exit, so references
// to its rows stay valid.
const std::vector<LineOptionInfo> &LineOptionTable() {
    static const std::vector<LineOptionInfo> table = {
        {LineField::Timeout, "timeout", 1, 600000, {}},
        {LineField::Gap, "gap", 0, 10000, {}},
        {LineField::Baud, "baud", 50, 4000000, {}},
        {LineField::DataBits, "data-bits", 5, 8, {}},
        {LineField::Parity, "parity", 0, 0, {"none", "odd", "even", "mark", "space"}},
        {LineField::StopBits, "stop-bits", 1, 2, {}},
        {LineField::Flow, "flow", 0, 0, {"none", "xonxoff", "rtscts", "dtrdsr"}},
    };
    return table;
}

const LineOptionInfo &LineOptionOf(LineField field) { return LineOptionTable()[static_cast<size_t>(field)]; }

std::string WordList(const LineOptionInfo &option) {
    std::string list;
    for (size_t i = 0; i < option.words.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == option.words.size() ? " or " : ", ") + option.words[i];
    }
    return list;
}

// Check the result against words.size() before passing it to SetWord, which casts it to the enum
// without a range check.
size_t WordIndex(const LineOptionInfo &option, const std::string &word) {
    size_t index = 0;
    while (index < option.words.size() && option.words[index] != word) {
        ++index;
    }
    return index;
}

// Parity and flow return before the bit is set, so a wrong call leaves them not given. The largest
// maximum in the table, 4000000, fits an int.
void GivenLineOptions::SetNumber(LineField field, uint32_t value) {
    const int number = static_cast<int>(value);
    switch (field) {
    case LineField::Timeout: values_.timeoutMs = number; break;
    case LineField::Gap: values_.idleGapMs = number; break;
    case LineField::Baud: values_.baud = number; break;
    case LineField::DataBits: values_.dataBits = number; break;
    case LineField::StopBits: values_.stopBits = number; break;
    case LineField::Parity:
    case LineField::Flow: return;
    }
    given_ |= Bit(field);
}

void GivenLineOptions::SetWord(LineField field, size_t index) {
    if (field == LineField::Parity) {
        values_.parity = static_cast<Parity>(index);
    } else if (field == LineField::Flow) {
        values_.flow = static_cast<Flow>(index);
    } else {
        return;
    }
    given_ |= Bit(field);
}

// Marks the field as given even when its value equals a default, so Over will still put it in
// place of the base's.
void GivenLineOptions::Take(LineField field, const LineOptions &from) {
    switch (field) {
    case LineField::Timeout: values_.timeoutMs = from.timeoutMs; break;
    case LineField::Gap: values_.idleGapMs = from.idleGapMs; break;
    case LineField::Baud: values_.baud = from.baud; break;
    case LineField::DataBits: values_.dataBits = from.dataBits; break;
    case LineField::Parity: values_.parity = from.parity; break;
    case LineField::StopBits: values_.stopBits = from.stopBits; break;
    case LineField::Flow: values_.flow = from.flow; break;
    }
    given_ |= Bit(field);
}

// Calls can be nested to rank sources, the outermost winning. With only baud given as 19200 over a
// base of 9600, the result has 19200 and the base's other values.
LineOptions GivenLineOptions::Over(const LineOptions &base) const {
    LineOptions line = base;
    if (Has(LineField::Timeout)) line.timeoutMs = values_.timeoutMs;
    if (Has(LineField::Gap)) line.idleGapMs = values_.idleGapMs;
    if (Has(LineField::Baud)) line.baud = values_.baud;
    if (Has(LineField::DataBits)) line.dataBits = values_.dataBits;
    if (Has(LineField::Parity)) line.parity = values_.parity;
    if (Has(LineField::StopBits)) line.stopBits = values_.stopBits;
    if (Has(LineField::Flow)) line.flow = values_.flow;
    return line;
}

}  // namespace dorvel_cli
