// The nesting bound on its own: what it counts and what it leaves out, for
// JSON and TOML, against a bound of 3 (the refusals of whole files are
// tested end to end in apply_test.cpp and config_file_test.cpp).
#include <gtest/gtest.h>

#include "nesting_bound.h"

namespace dorvel_cli {
namespace {

enum class Syntax { Json, Toml };

// The position is compared only for a case that is refused, so the cases that stay within the
// bound leave it at 0.
struct NestingCase {
    const char *name;
    Syntax syntax;
    std::string text;
    bool within;        // nested at most 3 deep
    size_t line = 0;    // when not: where the fourth level starts
    size_t column = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, the struct would be shown as raw bytes.
void PrintTo(const NestingCase &value, std::ostream *out) { *out << value.name; }

class Nesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(Nesting, CountsTheLevelsThatAParserBuilds) {
    const NestingCase &nesting = GetParam();
    // Filled in by the check when the text nests too deeply, and read below only then.
    TextPosition where;
    const bool within = nesting.syntax == Syntax::Json ? JsonNestsWithin(nesting.text, 3, where)
                                                       : TomlNestsWithin(nesting.text, 3, where);
    EXPECT_EQ(within, nesting.within);
    if (!nesting.within) {
        EXPECT_EQ(where.line, nesting.line);
        EXPECT_EQ(where.column, nesting.column);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Nesting,
    ::testing::Values(
        NestingCase{"JsonThreeDeep", Syntax::Json, R"({"a": [{"b": 1}], "c": [[1], [2]]})", true},
        NestingCase{"JsonFourDeep", Syntax::Json, "{\"a\":\n [[{}]]}", false, 2, 4},
        NestingCase{"JsonBracketsInStrings", Syntax::Json, R"([["[[{{", "\"[[[["]])", true},
        NestingCase{"JsonEscapedBackslashEndsTheString", Syntax::Json, R"([["\\", [[1]]]])", false, 1, 10},
        NestingCase{"JsonUnbalancedClosersDoNotGoBelowZero", Syntax::Json, "]]]]}}[[[1]]]", true},
        NestingCase{"TomlTablesAndKeys", Syntax::Toml,
                    "top = 1\n[printer.kitchen]\nport = \"sim\"\n[[a]]\nc = [1.5, 2.25, 1979-05-27T07:32:00.999]\n",
                    true},
        NestingCase{"TomlDottedHeader", Syntax::Toml, "x = 1\n[a . b.c.d]\n", false, 2, 10},
        NestingCase{"TomlHeaderAndDottedKey", Syntax::Toml, "[a.b]\nc.d = 1\n", false, 2, 3},
        NestingCase{"TomlArrays", Syntax::Toml, "[a]\nb = [\n  [[1]],\n]\n", false, 3, 3},
        NestingCase{"TomlInlineTables", Syntax::Toml, "a = {b = {c = 1}}\n", false, 1, 10},
        NestingCase{"TomlManyKeysOfOneInlineTable", Syntax::Toml, "a = {b = 1, c = 2, d = 3}\nb = {c = 1}\n", true},
        NestingCase{"TomlEmptyInlineTablesInAnArray", Syntax::Toml, "a = [{}, {}, {}]\n", true},
        NestingCase{"TomlQuotedKeysKeepTheirDots", Syntax::Toml, "[\"a.b.c.d\".'e.f']\n\"g.h\" = 1\n", true},
        NestingCase{"TomlDotsAndBracketsInStrings", Syntax::Toml,
                    "a = \"[[[.{{{\\\"[[[\"\nb = '[[[\\'\nc = \"\"\"\n[[[\n.\"\"\"\"\nd = '''[[[.'''\n", true},
        NestingCase{"TomlAfterAMultiLineString", Syntax::Toml, "a = \"\"\"x\"\"\"\"\n[b.c.d.e]\n", false, 2, 8},
        NestingCase{"TomlCommentsAreNotCounted", Syntax::Toml, "# [a.b.c.d]\na = 1 # [[[[ \n", true},
        NestingCase{"TomlNumbersAsKeysAreParts", Syntax::Toml, "1.2.3.4 = 5\n", false, 1, 7}),
    [](const ::testing::TestParamInfo<NestingCase> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace dorvel_cli
