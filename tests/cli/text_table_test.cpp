// The tables of status and ports: columns two spaces apart, cells that can
// neither break a line nor fake a column gap.
#include <gtest/gtest.h>

#include "text_table.h"

namespace dorvel_cli {
namespace {

// Compares whole strings returned by FormatTable, header line first and each line ended by a
// newline. Two fixed tables check column widths and the case of no rows, then a parameterised
// suite sends one awkward cell at a time through the same two-column table.
TEST(TextTable, ColumnsAsWideAsTheirWidestCellTwoSpacesApart) {
    EXPECT_EQ(FormatTable({"A", "LONG HEADER", "LAST"}, {{"wide cell", "x", "end"}, {"b", "y", "the last is not padded"}}),
              "A          LONG HEADER  LAST\n"
              "wide cell  x            end\n"
              "b          y            the last is not padded\n");
}

TEST(TextTable, HeaderAloneWhenThereAreNoRows) {
    EXPECT_EQ(FormatTable({"PORT", "KIND"}, {}), "PORT  KIND\n");
}

struct CellCase {
    const char *name;
    std::string cell;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CellCase; failures then show the case's name.
void PrintTo(const CellCase &value, std::ostream *out) { *out << value.name; }

class TextTableCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(TextTableCell, IsShownSafely) {
    // The column is as wide as the shown text: "a?b" is 3 wide, so "H" is followed by 2 spaces of
    // padding and 2 of gap, which is size + 1.
    EXPECT_EQ(FormatTable({"H", "LAST"}, {{GetParam().cell, "z"}}),
              "H" + std::string(GetParam().shown.size() + 1, ' ') + "LAST\n" + GetParam().shown + "  z\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextTableCell,
    ::testing::Values(CellCase{"Empty", "", "-"}, CellCase{"Spaces", "  ", "-"},
                      CellCase{"RunOfSpaces", "FT232R   USB  UART ", "FT232R USB UART"},
                      CellCase{"Newline", "two\nlines", "two?lines"}, CellCase{"Tab", "a\tb", "a?b"},
                      CellCase{"Escape", "\x1b[2J", "?[2J"}, CellCase{"Delete", "x\x7fy", "x?y"},
                      CellCase{"C1Control", "a\xc2\x9b" "2J", "a?2J"}),
    [](const ::testing::TestParamInfo<CellCase> &param) { return std::string(param.param.name); });

TEST(TextTable, MultiByteCharactersCountOneColumn) {
    // The name is six bytes but five columns wide, so NAME gets one space of padding before the
    // gap of two.
    EXPECT_EQ(FormatTable({"NAME", "X"}, {{"caf\xc3\xa9s", "1"}}), "NAME   X\ncaf\xc3\xa9s  1\n");
}

}  // namespace
}  // namespace dorvel_cli
