/*
 * Finds, reads and checks the TOML file that names the printers. LocateConfigFile makes a list of
 * candidate paths from an option, environment variables and platform folders; ReadConfigFile walks
 * it, stops at the first file that exists and hands the text to ParseConfigText. That one bounds
 * the nesting, parses, and passes the tree to a Checker, which fills the ConfigFile or stops at
 * the first fault. Both reading functions return false with a message in error, and the ConfigFile
 * may then be partly filled, so look at the result first.
 */
#include "config_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "nesting_bound.h"
#include "printer_port.h"
#include "text_file.h"
#ifdef _WIN32
#include "windows/app_data.h"
#endif

namespace dorvel_cli {
namespace {

// The line options a printer's table takes: the port library's, but for
// those of the built-in simulator alone.
std::vector<const PortOption *> LineOptions() {
    // These are pointers to the elements PortOptions() hands out, not copies, so its list must
    // outlive them.
    std::vector<const PortOption *> options;
    for (const PortOption &option : PortOptions()) {
        if (!option.ForSimulatorOnly()) {
            options.push_back(&option);
        }
    }
    return options;
}

// "port, timeout, gap, ... and flow": the keys of a printer's table.
std::string PrinterKeys() {
    std::string keys = "port";
    const std::vector<const PortOption *> options = LineOptions();
    for (size_t i = 0; i < options.size(); ++i) {
        // The last name gets " and " and the others a comma: timeout, gap and flow give "port,
        // timeout, gap and flow".
        keys += std::string(i + 1 == options.size() ? " and " : ", ") + options[i]->name;
    }
    return keys;
}

// "an integer", "a string", ... for messages.
const char *TypeName(const toml::node &node) {
    switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "a date or time";
    case toml::node_type::none: break;
    }
    return "nothing";
}

// Text of the file as a message shows it: control characters, quotes and
// backslashes escaped as TOML writes them, so that no byte of the file
// reaches the terminal as a control.
std::string Escaped(const std::string &text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte of a UTF-8 sequence is negative and would pass the test for
        // below 0x20; as unsigned it is 0x80 or more and goes through unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            shown += std::string("\\") + c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Quoted(const std::string &text) { return "\"" + Escaped(text) + "\""; }

// A printer's name as messages write it: as it is when it is a name a
// printer may have, else quoted.
std::string Shown(const std::string &name) { return IsPrinterName(name) ? name : Quoted(name); }

// Builds the messages of one file: "PATH:LINE: what".
class Checker {
public:
    Checker(const std::string &path, std::string &error) : path_(path), error_(error) {}

    // The result is false in every case, so that a check can set the message and give up in one
    // return statement.
    bool Fail(const toml::source_region &where, const std::string &what) {
        error_ = path_ + ":" + std::to_string(where.begin.line) + ": " + what;
        return false;
    }

    // One line option of a printer's table.
    bool LineOption(const std::string &printer, const PortOption &option, const toml::node &value,
                    GivenOptions &line) {
        const std::string where = printer + ": " + option.name + ": ";
        if (option.words.empty()) {
            // as_integer converts nothing: 2000.0 or "2000" gives null here and is refused by its
            // type.
            const toml::value<int64_t> *number = value.as_integer();
            if (number == nullptr) {
                return Fail(value.source(), where + "must be an integer, not " + TypeName(value));
            }
            const int64_t got = number->get();
            if (got < option.min || got > option.max) {
                return Fail(value.source(), where + std::to_string(got) + " is not in " + std::to_string(option.min) +
                                                " to " + std::to_string(option.max));
            }
            // The option is stored as decimal text whatever notation the file used: 0x10 becomes
            // "16" and 1_000 becomes "1000".
            line.Set(option.name, std::to_string(got));
            return true;
        }
        const toml::value<std::string> *word = value.as_string();
        if (word == nullptr) {
            return Fail(value.source(), where + "must be a string (" + WordList(option) + "), not " + TypeName(value));
        }
        // The word must match exactly, upper and lower case included.
        const auto found = std::find(option.words.begin(), option.words.end(), word->get());
        if (found == option.words.end()) {
            return Fail(value.source(), where + Quoted(word->get()) + " is not " + WordList(option));
        }
        line.Set(option.name, *found);
        return true;
    }

    // One [printer.NAME] table.
    bool Printer(const toml::key &name, const toml::node &node, ConfiguredPrinter &printer) {
        const std::string label = "printer." + Shown(std::string(name.str()));
        // TOML splits an unquoted dotted header, so a name with a dot needs quotes:
        // [printer."a.b"] is the printer a.b, while [printer.a.b] is the printer a with a key b,
        // which is refused below as unknown.
        if (!IsPrinterName(std::string(name.str()))) {
            return Fail(name.source(), label + ": a printer's name is made of letters, digits, '_', '.' and '-'");
        }
        const toml::table *table = node.as_table();
        if (table == nullptr) {
            return Fail(node.source(), label + ": must be a table (port = \"...\" and line options), not " +
                                           TypeName(node));
        }
        printer.name = std::string(name.str());
        bool hasPort = false;
        // Keys come sorted by name, so of two faults in one table the one reported belongs to the
        // key that sorts first, not to the earlier line. For the same reason a missing port can be
        // told only after the loop.
        for (const auto &[key, value] : *table) {
            const std::string keyText(key.str());
            if (keyText == "port") {
                const toml::value<std::string> *port = value.as_string();
                if (port == nullptr) {
                    return Fail(value.source(), label + ": port: must be a string (any --port form), not " +
                                                    TypeName(value));
                }
                // The port library reads it, query included; its message
                // starts with the port, which this one names already.
                PrinterPort read;
                std::string problem;
                if (!read.Read(port->get(), "", "", problem)) {
                    // With the port usb:x and the problem "usb:x: bad", the prefix "usb:x: " is
                    // cut and "bad" remains; a problem that starts otherwise is shown whole.
                    const std::string named = port->get() + ": ";
                    return Fail(value.source(), label + ": port: " + Quoted(port->get()) + ": " +
                                                    (problem.rfind(named, 0) == 0 ? problem.substr(named.size())
                                                                                  : problem));
                }
                // Only the text as written is kept; the PrinterPort above served as a check and is
                // dropped.
                printer.port = port->get();
                hasPort = true;
                continue;
            }
            const std::vector<const PortOption *> options = LineOptions();
            const auto option = std::find_if(options.begin(), options.end(),
                                             [&](const PortOption *info) { return keyText == info->name; });
            if (option == options.end()) {
                return Fail(key.source(),
                            label + ": unknown key " + Quoted(keyText) + " (a printer has " + PrinterKeys() + ")");
            }
            // The iterator points at a pointer, hence the two stars. LineOption has already set
            // the message when it fails.
            if (!LineOption(label, **option, value, printer.line)) {
                return false;
            }
        }
        if (!hasPort) {
            return Fail(node.source(), label + ": no port (port = \"...\", any --port form)");
        }
        return true;
    }

    // The whole document.
    bool Document(const toml::table &document, ConfigFile &file) {
        // Points into document, which must stay alive until the check of the default at the end.
        // It also records that the key was given at all, which the name alone would not tell.
        const toml::node *defaultNode = nullptr;
        // Each printer is kept with the position of its table until all have been read, because
        // the sort below needs it.
        std::vector<std::pair<toml::source_position, ConfiguredPrinter>> printers;
        for (const auto &[key, value] : document) {
            const std::string keyText(key.str());
            if (keyText == "default") {
                const toml::value<std::string> *name = value.as_string();
                if (name == nullptr) {
                    return Fail(value.source(), std::string("default: must be a string (a printer's name), not ") +
                                                    TypeName(value));
                }
                defaultNode = &value;
                file.defaultPrinter = name->get();
            } else if (keyText == "printer") {
                const toml::table *table = value.as_table();
                if (table == nullptr) {
                    return Fail(value.source(),
                                std::string("printer: must be a table of printers ([printer.NAME]), not ") +
                                    TypeName(value));
                }
                for (const auto &[name, node] : *table) {
                    // The entry is added first and then filled in place. When a table fails, the
                    // list is dropped with this call and file.printers receives nothing.
                    printers.emplace_back(node.source().begin, ConfiguredPrinter{});
                    if (!Printer(name, node, printers.back().second)) {
                        return false;
                    }
                }
            } else {
                return Fail(key.source(), "unknown key " + Quoted(keyText) +
                                              " (a configuration file has default and [printer.NAME] tables)");
            }
        }
        // The tables come sorted by name: put them back in the file's order.
        std::stable_sort(printers.begin(), printers.end(), [](const auto &a, const auto &b) {
            // The column matters when inline tables put several printers on one line.
            return std::tie(a.first.line, a.first.column) < std::tie(b.first.line, b.first.column);
        });
        for (auto &printer : printers) {
            file.printers.push_back(std::move(printer.second));
        }
        // This has to wait until the printers are in file, since Find searches there. An empty
        // default is refused too, as no printer can have an empty name.
        if (defaultNode != nullptr && file.Find(file.defaultPrinter) == nullptr) {
            return Fail(defaultNode->source(), "default: no printer is called " + Quoted(file.defaultPrinter) + " (" +
                                                   (file.printers.empty() ? std::string("there are no printers")
                                                                          : "the printers are " + file.Names()) +
                                                   ")");
        }
        return true;
    }

private:
    // Both are references to the caller's strings, so a Checker must not outlive them.
    const std::string &path_;
    std::string &error_;
};

}  // namespace

// The result points into printers and is invalid once that vector is changed or the ConfigFile is
// gone.
const ConfiguredPrinter *ConfigFile::Find(const std::string &name) const {
    for (const ConfiguredPrinter &printer : printers) {
        if (printer.name == name) {
            return &printer;
        }
    }
    return nullptr;
}

std::string ConfigFile::Names() const {
    std::string names;
    for (const ConfiguredPrinter &printer : printers) {
        names += (names.empty() ? "" : ", ") + printer.name;
    }
    return names.empty() ? "no printers" : names;
}

bool IsPrinterName(const std::string &name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

std::vector<std::string> SystemConfigFolders() {
    std::vector<std::string> folders;
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs == nullptr || dirs[0] == '\0') {
        return {"/etc/xdg"};
    }
    const std::string list = dirs;
    // Empty and relative entries are dropped: "/a::b:/c" gives /a and /c. If nothing is left the
    // list is empty; /etc/xdg stands in only for a variable that is unset or empty.
    for (size_t start = 0; start <= list.size();) {
        // For the last entry find gives npos, which min turns into the length. Without that, colon
        // + 1 would wrap round to 0 and the loop would start again.
        const size_t colon = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, colon - start);
        if (!folder.empty() && folder[0] == '/') {  // a relative one is no place
            folders.push_back(folder);
        }
        start = colon + 1;
    }
    return folders;
}

ConfigLocation LocateConfigFile(const std::string *configOption) {
    ConfigLocation location;
    const char *named = std::getenv("DORVEL_CONFIG");
    // The option counts even when its text is empty, which ReadConfigFile then refuses, whereas an
    // empty DORVEL_CONFIG counts as not set. A named file is the only path, so the default places
    // are not tried after it.
    if (configOption != nullptr || (named != nullptr && named[0] != '\0')) {
        location.paths = {configOption != nullptr ? *configOption : std::string(named)};
        location.namedBy = configOption != nullptr ? "--config" : "DORVEL_CONFIG";
        return location;
    }
#ifdef _WIN32
    // The user's file in %APPDATA%, then the machine's in %PROGRAMDATA%.
    for (const std::string &path : WindowsConfigFiles(location.unplaced)) {
        location.paths.push_back(path);
    }
    return location;
#endif
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string home;
    std::string problem;
    // A relative XDG_CONFIG_HOME is passed over for the home directory, not resolved against the
    // working directory.
    if (config != nullptr && config[0] == '/') {
        location.paths.push_back(std::string(config) + "/dorvel/config.toml");
    } else if (files::HomeDirectory(home, problem)) {
        location.paths.push_back(home + "/.config/dorvel/config.toml");
    } else {
        // Having no place for the user's file is not an error: the reason is kept for the caller
        // and the system folders are still added. It names both failures, the variable's and the
        // home directory's.
        location.unplaced = (config == nullptr || config[0] == '\0'
                                 ? std::string("XDG_CONFIG_HOME is not set")
                                 : std::string("XDG_CONFIG_HOME (") + config + ") is not an absolute path") +
                            ", " + problem;
    }
    for (const std::string &folder : SystemConfigFolders()) {
        location.paths.push_back(folder + "/dorvel/config.toml");
    }
    return location;
}

namespace {

// Missing lets the search go on to the next place; Refused ends it with the message set.
enum class Found { Read, Missing, Refused };

// Reads the file at path into text; Refused with error saying why.
Found ReadOne(const std::string &path, const char *namedBy, std::string &text, std::string &error) {
    const std::string by = namedBy != nullptr ? std::string(" (named by ") + namedBy + ")" : "";
    TextFile read = ReadTextFile(path, kMaxConfigFileBytes);
    switch (read.outcome) {
    case TextFile::Outcome::Read:
        text = std::move(read.text);
        return Found::Read;
    case TextFile::Outcome::Missing:
        // A file that is absent from a default place is normal, but one that was named must exist.
        if (namedBy == nullptr) {
            return Found::Missing;
        }
        error = path + ": no such file" + by;
        break;
    case TextFile::Outcome::Pipe:
        error = path + ": is a pipe, not a regular file" + by +
                (namedBy != nullptr ? std::string(": ") + namedBy + " takes the path of a regular file" : std::string());
        break;
    case TextFile::Outcome::NotRegular:
        error = path + ": " +
                (read.kind == files::Kind::Other ? std::string("not a regular file")
                                                 : NotRegularName(read.kind) + std::string(", not a regular file")) +
                by;
        break;
    case TextFile::Outcome::TooLarge:
        error = path + ": larger than " + std::to_string(kMaxConfigFileBytes) +
                " bytes, the most a configuration file may have" + by;
        break;
    case TextFile::Outcome::Failed:
        error = path + ": cannot be read: " + read.problem + by;
        break;
    }
    // Reached by each case that broke out of the switch, with error filled in.
    return Found::Refused;
}

}  // namespace

bool ReadConfigFile(const ConfigLocation &location, ConfigFile &file, std::string &error) {
    // Starts from an empty result, so nothing of an earlier read survives. The places are copied
    // before anything can fail, which leaves them available for messages after a failure too.
    file = ConfigFile{};
    file.searched = location.paths;
    file.unplaced = location.unplaced;
    if (location.namedBy != nullptr && (location.paths.empty() || location.paths[0].empty())) {
        error = std::string(location.namedBy) + ": no file named";
        return false;
    }
    // The first file there is the one read, whole: a user's file replaces
    // the system's, as the XDG rules have it.
    for (const std::string &path : location.paths) {
        std::string text;
        switch (ReadOne(path, location.namedBy, text, error)) {
        case Found::Missing:
            // This continues the for loop, while the break under Read leaves only the switch.
            continue;
        case Found::Refused:
            // A file that exists but cannot be used stops the search. Going on would silently run
            // with the system's printers in place of the user's.
            return false;
        case Found::Read:
            break;
        }
        // Set only once the text has been read, so path stays empty after a refused file.
        file.path = path;
        return ParseConfigText(text, path, file, error);
    }
    // Only default places lead here, since a named file that is missing is refused. No file at all
    // is a success with present still false and no printers.
    return true;
}

bool ParseConfigText(const std::string &text, const std::string &path, ConfigFile &file, std::string &error) {
    // Set before any check, so present is also true for a file that turns out to be faulty. Only
    // the contents are reset here; path, searched and unplaced stay as the caller left them.
    file.present = true;
    file.printers.clear();
    file.defaultPrinter.clear();
    // toml++ parses dotted names by recursion: a file nested beyond the
    // bound would exhaust the stack.
    TextPosition deep;
    // Must come before toml::parse, as a stack overflow inside the parser could not be caught as
    // an exception.
    if (!TomlNestsWithin(text, kMaxNesting, deep)) {
        error = path + ":" + std::to_string(deep.line) + ":" + std::to_string(deep.column) + ": nested more than " +
                std::to_string(kMaxNesting) +
                " deep (dotted names, arrays and inline tables within one another); a configuration file nests 3 deep";
        return false;
    }
    // Declared outside the try block because the Checker reads its nodes after the parse.
    toml::table document;
    try {
        document = toml::parse(text, path);
    } catch (const toml::parse_error &failure) {
        // A syntax error is reported with line and column, while the Checker's messages give the
        // line alone.
        const toml::source_position &where = failure.source().begin;
        error = path + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " +
                std::string(failure.description());
        return false;
    }
    Checker checker(path, error);
    return checker.Document(document, file);
}

}  // namespace dorvel_cli
