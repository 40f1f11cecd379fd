// Reading back the tables of dorvel status and dorvel ports: lines split
// into cells at runs of two or more spaces, and where each cell starts.
#ifndef DORVEL_TESTS_CLI_TABLE_CELLS_H
#define DORVEL_TESTS_CLI_TABLE_CELLS_H

#include <string>
#include <vector>

namespace dorvel_cli_test {

using Cells = std::vector<std::string>;

struct TableText {
    std::vector<Cells> rows;                  // the header first
    std::vector<std::vector<size_t>> starts;  // the column each cell starts in
};

inline TableText ReadTable(const std::string &text) {
    TableText table;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        Cells cells;
        std::vector<size_t> starts;
        size_t at = 0;
        while (at < line.size()) {
            size_t gap = line.find("  ", at);
            if (gap == std::string::npos) {
                gap = line.size();
            }
            cells.push_back(line.substr(at, gap - at));
            starts.push_back(at);
            at = line.find_first_not_of(' ', gap);
            if (at == std::string::npos) {
                break;
            }
        }
        table.rows.push_back(cells);
        table.starts.push_back(starts);
        lineStart = lineEnd + 1;
    }
    return table;
}

}  // namespace dorvel_cli_test

#endif
