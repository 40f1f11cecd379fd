// The tables of status and ports on stdout: a header line, then one line per
// row, each column as wide as its widest cell and two spaces apart, so that
// a reader may split a line at runs of two or more spaces.
#ifndef DORVEL_CLI_TEXT_TABLE_H
#define DORVEL_CLI_TEXT_TABLE_H

#include <string>
#include <vector>

namespace dorvel_cli {

using TableRow = std::vector<std::string>;

// The table as text, one line per row after the header, each ending in a
// newline; the last column is not padded. In every cell a control
// character becomes '?' (terminal_text.h) and a run of spaces one space, so that a cell can
// neither break a line nor look like a column gap; an empty cell is "-".
std::string FormatTable(const TableRow &header, const std::vector<TableRow> &rows);

}  // namespace dorvel_cli

#endif
