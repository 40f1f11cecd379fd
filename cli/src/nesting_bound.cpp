#include "nesting_bound.h"

#include <cstring>
#include <vector>

namespace dorvel_cli {
namespace {

// Steps through a text, keeping the line and column.
class Cursor {
public:
    explicit Cursor(const std::string &text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    bool LookingAt(const char *what) const { return text_.compare(at_, std::strlen(what), what) == 0; }
    const TextPosition &position() const { return position_; }

    char Take() {
        const char c = text_[at_++];
        if (c == '\n') {
            ++position_.line;
            position_.column = 1;
        } else {
            ++position_.column;
        }
        return c;
    }
    void Skip(size_t count) {
        for (; count > 0 && !AtEnd(); --count) {
            Take();
        }
    }

private:
    const std::string &text_;
    size_t at_ = 0;
    TextPosition position_;
};

// Past a JSON string whose opening quote was taken: to the quote that is not
// escaped, or the end.
void SkipJsonString(Cursor &cursor) {
    while (!cursor.AtEnd()) {
        const char c = cursor.Take();
        if (c == '\\') {
            cursor.Skip(1);
        } else if (c == '"') {
            return;
        }
    }
}

// Past a TOML string at the cursor's quote: a multi-line one to its closing
// three quotes (and the one or two quotes of its content that may touch
// them), a one-line one to its closing quote or the end of its line, where
// the parser refuses it. Escapes count in basic strings only.
void SkipTomlString(Cursor &cursor) {
    const char quote = cursor.Peek();
    const bool basic = quote == '"';
    const char *const three = basic ? "\"\"\"" : "'''";
    if (cursor.LookingAt(three)) {
        cursor.Skip(3);
        while (!cursor.AtEnd()) {
            if (basic && cursor.Peek() == '\\') {
                cursor.Skip(2);
            } else if (cursor.LookingAt(three)) {
                cursor.Skip(3);
                for (int extra = 0; extra < 2 && cursor.Peek() == quote; ++extra) {
                    cursor.Take();
                }
                return;
            } else {
                cursor.Take();
            }
        }
        return;
    }
    cursor.Take();
    while (!cursor.AtEnd() && cursor.Peek() != '\n') {
        const char c = cursor.Take();
        if (basic && c == '\\') {
            if (cursor.Peek() != '\n') {
                cursor.Skip(1);
            }
        } else if (c == quote) {
            return;
        }
    }
}

}  // namespace

bool JsonNestsWithin(const std::string &text, size_t limit, TextPosition &where) {
    Cursor cursor(text);
    size_t depth = 0;
    while (!cursor.AtEnd()) {
        const TextPosition here = cursor.position();
        const char c = cursor.Take();
        if (c == '"') {
            SkipJsonString(cursor);
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                where = here;
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool TomlNestsWithin(const std::string &text, size_t limit, TextPosition &where) {
    enum class Mode {
        LineStart,    // a new line outside any array or inline table: a header or a key comes
        Header,       // within [a.b] or [[a.b]]
        AfterHeader,  // the rest of a header's line
        Key,          // a key's dotted name, up to its '='
        Value,        // a value, up to the end of its line or of its array or inline table
    };
    // An array or inline table a value is within, and the key parts counted
    // on its line when it opened.
    struct Open {
        char bracket;
        size_t partsBefore;
    };
    Cursor cursor(text);
    Mode mode = Mode::LineStart;
    size_t tableParts = 0;  // of the last header
    size_t parts = 0;       // of the keys that lead to here on this line
    bool inPart = false;    // a key part has begun and no dot ended it
    std::vector<Open> open;
    const auto tooDeep = [&](const TextPosition &here) {
        if (tableParts + parts + open.size() <= limit) {
            return false;
        }
        where = here;
        return true;
    };
    while (!cursor.AtEnd()) {
        const TextPosition here = cursor.position();
        const char c = cursor.Peek();
        if (c == '#') {
            while (!cursor.AtEnd() && cursor.Peek() != '\n') {
                cursor.Take();
            }
            continue;
        }
        if (c == '\n') {
            cursor.Take();
            if (open.empty()) {
                mode = Mode::LineStart;
                parts = 0;
                inPart = false;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            cursor.Take();
            continue;
        }
        switch (mode) {
        case Mode::LineStart:
            inPart = false;
            if (c == '[') {
                cursor.Skip(cursor.LookingAt("[[") ? 2 : 1);
                mode = Mode::Header;
                tableParts = 0;
                parts = 0;
            } else {
                mode = Mode::Key;
            }
            break;
        case Mode::Header:
        case Mode::Key:
            if (c == '.') {
                cursor.Take();
                inPart = false;
            } else if (mode == Mode::Header && c == ']') {
                cursor.Skip(cursor.LookingAt("]]") ? 2 : 1);
                tableParts = parts;
                parts = 0;
                mode = Mode::AfterHeader;
            } else if (mode == Mode::Key && c == '=') {
                cursor.Take();
                mode = Mode::Value;
            } else if (mode == Mode::Key && c == '}' && !open.empty()) {
                cursor.Take();  // an empty inline table
                parts = open.back().partsBefore;
                open.pop_back();
                mode = Mode::Value;
            } else {
                if (!inPart) {
                    inPart = true;
                    ++parts;
                    if (tooDeep(here)) {
                        return false;
                    }
                }
                if (c == '"' || c == '\'') {
                    SkipTomlString(cursor);
                } else {
                    cursor.Take();
                }
            }
            break;
        case Mode::AfterHeader:
            cursor.Take();  // anything there is the parser's to refuse
            break;
        case Mode::Value:
            if (c == '"' || c == '\'') {
                SkipTomlString(cursor);
            } else if (c == '[' || c == '{') {
                cursor.Take();
                open.push_back(Open{c, parts});
                if (tooDeep(here)) {
                    return false;
                }
                if (c == '{') {
                    mode = Mode::Key;
                    inPart = false;
                }
            } else if (c == ']' || c == '}') {
                cursor.Take();
                if (!open.empty()) {
                    parts = open.back().partsBefore;
                    open.pop_back();
                }
            } else if (c == ',') {
                cursor.Take();
                if (!open.empty() && open.back().bracket == '{') {
                    parts = open.back().partsBefore;
                    mode = Mode::Key;
                    inPart = false;
                }
            } else {
                cursor.Take();
            }
            break;
        }
    }
    return true;
}

}  // namespace dorvel_cli
