/*
 * Copies the port library's option table once into C++ values and answers lookups from that copy.
 * GivenOptions gathers values by name, lays one source over another, and writes the result as a
 * query by walking the table, not its own map. A name the table lacks can therefore be stored, but
 * never reaches the query.
 */
#include "port_options.h"

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

// "none|odd|even" gives three words. The last has no bar after it and is added past the loop, so
// an empty string gives one empty word.
std::vector<std::string> Split(const char *words) {
    std::vector<std::string> list;
    std::string word;
    for (const char *c = words; *c != '\0'; ++c) {
        if (*c == '|') {
            list.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    list.push_back(word);
    return list;
}

// Indexes run from 0 until the library returns null.
std::vector<PortOption> ReadTable() {
    std::vector<PortOption> table;
    for (uint32_t i = 0; const DorvelPortOption *option = dorvel_port_option(i); ++i) {
        PortOption entry;
        entry.name = option->name;
        entry.kinds = option->kinds;
        if (option->words != nullptr) {
            entry.words = Split(option->words);
        }
        entry.min = option->min;
        entry.max = option->max;
        entry.fallback = option->fallback != nullptr ? option->fallback : "";
        entry.repeatable = option->repeatable != 0;
        table.push_back(entry);
    }
    return table;
}

}  // namespace

// Equality, not a bit test: an option the simulator shares with another kind does not count.
bool PortOption::ForSimulatorOnly() const { return kinds == (1U << DORVEL_PORT_KIND_SIM); }

const std::vector<PortOption> &PortOptions() {
    // Built on the first call and never changed, so pointers from FindPortOption stay valid.
    static const std::vector<PortOption> table = ReadTable();
    return table;
}

const PortOption *FindPortOption(const std::string &name) {
    for (const PortOption &option : PortOptions()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

std::string WordList(const PortOption &option) {
    std::string list;
    for (size_t i = 0; i < option.words.size(); ++i) {
        // The first word takes no separator even when it is also the last.
        list += (i == 0 ? "" : i + 1 == option.words.size() ? " or " : ", ") + option.words[i];
    }
    return list;
}

void GivenOptions::Set(const std::string &name, const std::string &value) {
    const PortOption *option = FindPortOption(name);
    std::vector<std::string> &values = values_[name];
    if (option == nullptr || !option->repeatable) {
        values.clear();
    }
    values.push_back(value);
}

// Replaces whole value lists: fault=c over a base of fault=a and fault=b leaves only c.
GivenOptions GivenOptions::Over(const GivenOptions &base) const {
    GivenOptions merged = base;
    for (const auto &[name, values] : values_) {
        merged.values_[name] = values;
    }
    return merged;
}

std::string GivenOptions::Query() const {
    std::string query;
    for (const PortOption &option : PortOptions()) {
        const auto found = values_.find(option.name);
        if (found == values_.end()) {
            continue;
        }
        for (const std::string &value : found->second) {
            query += (query.empty() ? "" : "&") + option.name + "=" + value;
        }
    }
    return query;
}

}  // namespace dorvel_cli
