/*
 * Lays out rows as text columns in two passes: the first cleans every cell and finds each column's
 * width, the second pads and joins. Widths are measured on the cleaned cells, so the cleaning has
 * to come first.
 */
#include "text_table.h"

#include <algorithm>

#include "terminal_text.h"

namespace dorvel_cli {
namespace {

std::string Cell(const std::string &text) {
    std::string cell;
    for (const char c : Visible(text)) {
        // A space after nothing or after another space is dropped: "  a   b " becomes "a b " here,
        // and the loop below takes off the last space.
        if (c == ' ' && (cell.empty() || cell.back() == ' ')) {
            continue;
        }
        cell += c;
    }
    while (!cell.empty() && cell.back() == ' ') {
        cell.pop_back();
    }
    return cell.empty() ? "-" : cell;
}

// The width of text in columns: bytes that do not start a UTF-8 sequence
// take none.
size_t Width(const std::string &text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::string FormatTable(const TableRow &header, const std::vector<TableRow> &rows) {
    std::vector<TableRow> cells;
    cells.reserve(rows.size() + 1);
    cells.push_back(header);
    cells.insert(cells.end(), rows.begin(), rows.end());
    std::vector<size_t> widths(header.size(), 0);
    for (TableRow &row : cells) {
        // A short row gains empty cells, shown as "-", and a long one loses those beyond the
        // header, which keeps column within widths.
        row.resize(header.size());
        for (size_t column = 0; column < row.size(); ++column) {
            row[column] = Cell(row[column]);
            widths[column] = std::max(widths[column], Width(row[column]));
        }
    }
    std::string text;
    for (const TableRow &row : cells) {
        for (size_t column = 0; column < row.size(); ++column) {
            text += row[column];
            if (column + 1 < row.size()) {
                text += std::string(widths[column] - Width(row[column]) + 2, ' ');
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace dorvel_cli
