// How deeply a document that a user gave nests, told from its bytes before
// a parser that recurses (nlohmann-json's dump, toml++'s parser) sees it,
// so that no file can exhaust the stack: a document nested deeper than
// kMaxNesting is refused.
#ifndef DORVEL_CLI_NESTING_BOUND_H
#define DORVEL_CLI_NESTING_BOUND_H

#include <cstddef>
#include <string>

namespace dorvel_cli {

// The deepest nesting read, far beyond any profile (2 levels) or
// configuration file (3), and far within any stack.
constexpr size_t kMaxNesting = 64;

// Where in a text: line and column (in bytes) from 1.
struct TextPosition {
    size_t line = 1;
    size_t column = 1;
};

// Whether the JSON text nests at most limit arrays and objects within one
// another. Brackets inside strings (escapes included) are not counted. On
// false, where is the bracket that went past the limit. Anything else wrong
// with the text is the parser's to tell.
bool JsonNestsWithin(const std::string &text, size_t limit, TextPosition &where);

// Whether the TOML text nests at most limit levels: every part of a table
// header's or a key's dotted name is one, and so is every array and inline
// table a value is within (an over-estimate, never an under-estimate, of
// the tables and arrays the parser builds). Dots and brackets inside
// strings and comments, and the dots of numbers and times, are not counted.
// On false, where is the part that went past the limit.
bool TomlNestsWithin(const std::string &text, size_t limit, TextPosition &where);

}  // namespace dorvel_cli

#endif
