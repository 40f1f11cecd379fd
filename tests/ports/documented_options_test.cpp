// What dorvel_port.h and docs/ports.md say of the query's options, held
// against the library's one table (dorvel_port_option): each option is
// named, with its range ("MIN to MAX", or "MIN|MAX" / "MIN or MAX" for two
// numbers) or its words, and the options record's timeout with its range
// and default.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dorvel_port.h"

namespace {

std::string Read(const std::string &path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text with comment markers and runs of white space made one space.
std::string Flat(const std::string &text) {
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool lineStart = i == 0 || text[i - 1] == '\n';
        if (lineStart && text.compare(i, 3, " * ") == 0) {
            i += 2;
            continue;
        }
        const char c = text[i] == '\n' || text[i] == '\t' ? ' ' : text[i];
        if (c != ' ' || (!flat.empty() && flat.back() != ' ')) {
            flat += c;
        }
    }
    return flat;
}

// What a text says of option: empty when it says all it should, else what
// is missing.
std::string Missing(const std::string &text, const DorvelPortOption &option, const std::string &name) {
    if (text.find(name) == std::string::npos) {
        return "the option " + name;
    }
    if (option.words != nullptr) {
        std::string words = option.words;
        std::string listed;
        for (size_t at = 0; at <= words.size();) {
            const size_t bar = words.find('|', at);
            listed += (listed.empty() ? "" : ", ") + words.substr(at, bar == std::string::npos ? bar : bar - at);
            at = bar == std::string::npos ? words.size() + 1 : bar + 1;
        }
        if (text.find(words) == std::string::npos && text.find(listed) == std::string::npos) {
            return "the words " + listed;
        }
        return "";
    }
    const std::string low = std::to_string(option.min);
    const std::string high = std::to_string(option.max);
    if (text.find(low + " to " + high) == std::string::npos &&
        !(option.max - option.min == 1 &&
          (text.find(low + "|" + high) != std::string::npos || text.find(low + " or " + high) != std::string::npos))) {
        return "the range " + low + " to " + high;
    }
    return "";
}

TEST(DocumentedOptions, TheHeaderListsEachOptionWithItsRangeOrWords) {
    const std::string header = Flat(Read(DORVEL_PORT_HEADER));
    const size_t from = header.find("@section port_uris");
    const size_t to = header.find("@section", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string list = header.substr(from, to - from);
    for (uint32_t i = 0; const DorvelPortOption *option = dorvel_port_option(i); ++i) {
        EXPECT_EQ(Missing(list, *option, std::string(option->name) + "="), "") << option->name;
    }
    const DorvelPortOption *timeout = dorvel_port_option(0);
    ASSERT_STREQ(timeout->name, "timeout");
    EXPECT_NE(header.find("Every wait, " + std::to_string(timeout->min) + " to " + std::to_string(timeout->max) +
                          "; default " + timeout->fallback),
              std::string::npos)
        << "the options record's timeout_ms";
}

TEST(DocumentedOptions, ThePortLibrarysPageGivesEachOptionItsRow) {
    const std::string page = Read(DORVEL_PORTS_PAGE);
    for (uint32_t i = 0; const DorvelPortOption *option = dorvel_port_option(i); ++i) {
        const std::string name = "`" + std::string(option->name) + "`";
        const size_t at = page.find("\n| " + name);
        const size_t inRow = at != std::string::npos ? at : page.find(", " + name);
        ASSERT_NE(inRow, std::string::npos) << option->name << " has no row";
        const size_t start = page.rfind('\n', inRow) + 1;
        const std::string row = page.substr(start, page.find('\n', inRow + 1) - start);
        EXPECT_EQ(Missing(row, *option, name), "") << row;
    }
}

}  // namespace
