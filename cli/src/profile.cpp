/*
 * Turns a profile's text into slot flags and values, or into one error line. ReadProfile fetches
 * the text and hands it to ParseProfile, which first parses the JSON and then checks its
 * structure, stopping at the first problem. The helpers report a bare problem, and the two public
 * functions put the profile's name before it, so the prefix appears once. The values are filled in
 * slot by slot during the check, so after a failure they may hold part of a profile and must not
 * be used.
 */
#include "profile.h"

#include <set>
#include <utility>
#include <vector>

#include "arguments.h"
#include "json_document.h"
#include "nesting_bound.h"
#include "text_file.h"

namespace dorvel_cli {
namespace {

// nlohmann's message without its "[json.exception.parse_error.101] ".
std::string WithoutExceptionId(const std::string &what) {
    // Searches backwards from the first space, which ends the bracketed id, so a later "] " in the
    // message itself is not taken for the end of the id.
    const size_t end = what.rfind("] ", what.find(' '));
    return what.compare(0, 1, "[") == 0 && end != std::string::npos ? what.substr(end + 2) : what;
}

// "an array", "a string", ... of a JSON value.
std::string KindOf(const Json &value) {
    const std::string type = value.type_name();
    if (value.is_null()) {
        return "null";
    }
    return (type == "array" || type == "object" ? "an " : "a ") + type;
}

// Parses text as JSON, refusing a key given twice in one object: every
// object being read keeps the keys seen so far.
bool ParseJson(const std::string &text, Json &document, std::string &problem) {
    // nlohmann-json writes (dump) a value by recursion: a document nested
    // beyond the bound would exhaust the stack in a message.
    TextPosition where;
    // Must come before the parse and the checks, whose messages dump values.
    if (!JsonNestsWithin(text, kMaxNesting, where)) {
        problem = "line " + std::to_string(where.line) + ", column " + std::to_string(where.column) +
                  ": nested more than " + std::to_string(kMaxNesting) +
                  " deep (arrays and objects within one another); a profile nests 2 deep";
        return false;
    }
    // A stack with the innermost object last. Arrays push nothing, so a key belongs to the set on
    // top even when its object sits in an array.
    std::vector<std::set<std::string>> open;
    std::string twice;
    // The callback only takes notes. It returns true throughout because false would make the
    // parser discard the value.
    const Json::parser_callback_t noteKeys = [&](int, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: open.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!open.empty()) {
                open.pop_back();
            }
            break;
        case Json::parse_event_t::key:
            // A failed insert means that this object already had the key; only the first such key
            // is kept for the message. {"a": {"x": 1}, "b": {"x": 2}} passes, since each inner
            // object has its own set, while {"0": 7, "0": 8} sets twice to 0.
            if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && twice.empty()) {
                twice = parsed.get<std::string>();
            }
            break;
        default: break;
        }
        return true;
    };
    try {
        document = Json::parse(text, noteKeys);
    } catch (const Json::exception &failure) {
        problem = "not JSON: " + WithoutExceptionId(failure.what());
        return false;
    }
    // Looked at after the parse, so a syntax error is reported in preference to a repeated key.
    if (!twice.empty()) {
        // Going through Json quotes the key and escapes control characters in it.
        problem = "the key " + Json(twice).dump() + " is given twice in one object";
        return false;
    }
    return true;
}

// The slot a key of "slots" names: exactly one digit 0 to 7.
bool SlotOfKey(const std::string &key, unsigned &slot) {
    // The length test refuses "", "+3" and "03" before a character is looked at.
    if (key.size() != 1 || key[0] < '0' || key[0] >= static_cast<char>('0' + kSlots)) {
        return false;
    }
    slot = static_cast<unsigned>(key[0] - '0');
    return true;
}

// Checks from the outside in. exit_status comes before the version so that a failed command's
// output is named as such, not as a profile with something missing.
bool CheckProfile(const Json &document, BuzzerSetting &values, std::string &problem) {
    if (!document.is_object()) {
        problem = "not a profile: the document is " + KindOf(document) + ", not an object";
        return false;
    }
    const auto exitStatus = document.find("exit_status");
    // A missing exit_status is accepted. One that is present must be the integer 0: 0.0 and "0"
    // are refused.
    if (exitStatus != document.end() && !(exitStatus->is_number_integer() && *exitStatus == 0)) {
        problem = "the output of a dorvel command that failed (\"exit_status\": " + exitStatus->dump() +
                  "), not a profile";
        return false;
    }
    const auto version = document.find("dorvel_profile");
    if (version == document.end()) {
        problem = "\"dorvel_profile\" is missing: a profile is {\"dorvel_profile\": 1, \"slots\": {...}}";
        return false;
    }
    if (!(version->is_number_integer() && *version == 1)) {
        problem = "\"dorvel_profile\" is " + version->dump() + ": this dorvel reads profiles of version 1";
        return false;
    }
    const auto slots = document.find("slots");
    if (slots == document.end()) {
        problem = "\"slots\" is missing: a profile is {\"dorvel_profile\": 1, \"slots\": {\"0\": 7, ...}}";
        return false;
    }
    if (!slots->is_object()) {
        problem = "\"slots\" is " + KindOf(*slots) + ", not an object of slot values";
        if (slots->is_null()) {
            problem += " (a get of several printers gives no profile)";
        }
        return false;
    }
    if (slots->empty()) {
        problem = "\"slots\" is empty: a profile gives at least one slot";
        return false;
    }
    // Starts from no slots, as the loop only adds flags; slots the profile leaves out keep flag
    // and value 0.
    values = BuzzerSetting{};
    for (const auto &[key, value] : slots->items()) {
        unsigned slot = 0;
        if (!SlotOfKey(key, slot)) {
            problem = "slot " + Json(key).dump() + ": a slot is \"0\" to \"7\" (settings 119 to 126)";
            return false;
        }
        // The parser stores a whole number without a sign as unsigned, so -1, 7.0 and "7" fail the
        // first test. The range is tested on 64 bits, before the narrowing below, which would turn
        // 65536 into 0.
        if (!value.is_number_unsigned() || value.get<uint64_t>() > 65535) {
            problem = "slot " + Json(key).dump() + ": " + value.dump(-1, ' ', false, Json::error_handler_t::replace) +
                      " is not a value: a value is a whole number from 0 to 65535";
            return false;
        }
        // Slots 0 and 3 give 1, then 1 | 8 = 9.
        values.Flags = static_cast<uint8_t>(values.Flags | (1U << slot));
        values.Value[slot] = value.get<uint16_t>();
    }
    return true;
}

}  // namespace

std::string ProfileName(const std::string &path) { return path == "-" ? "standard input" : path; }

bool ParseProfile(const std::string &text, const std::string &name, BuzzerSetting &values, std::string &error) {
    Json document;
    std::string problem;
    // The check runs only on a document that parsed; either step leaves its reason in problem.
    if (!ParseJson(text, document, problem) || !CheckProfile(document, values, problem)) {
        error = "profile " + name + ": " + problem;
        return false;
    }
    return true;
}

// Reading and checking are kept apart: problem stays empty as long as the reading went well, and
// only then is the text parsed.
bool ReadProfile(const std::string &path, BuzzerSetting &values, std::string &error) {
    const std::string name = ProfileName(path);
    std::string text;
    std::string problem;
    const std::string tooLarge = "larger than " + std::to_string(kMaxProfileBytes) + " bytes, too large for a profile";
    if (path == "-") {
        bool more = false;
        std::string readError;
        // Input beyond the limit is refused, not cut off and parsed as if it were whole.
        if (!files::ReadStandardInputAtMost(kMaxProfileBytes, text, more, readError)) {
            problem = "cannot read it: " + readError;
        } else if (more) {
            problem = tooLarge;
        }
    } else {
        TextFile read = ReadTextFile(path, kMaxProfileBytes);
        switch (read.outcome) {
        case TextFile::Outcome::Read:
            text = std::move(read.text);
            break;
        case TextFile::Outcome::Missing:
            problem = "no such file";
            break;
        case TextFile::Outcome::Pipe:
            problem = "is a pipe, not a regular file: use - for standard input";
            break;
        case TextFile::Outcome::NotRegular:
            problem = std::string("not a regular file (") + NotRegularName(read.kind) + ")";
            break;
        case TextFile::Outcome::TooLarge:
            problem = tooLarge;
            break;
        case TextFile::Outcome::Failed:
            problem = "cannot read it: " + read.problem;
            break;
        }
    }
    // An empty file leaves problem empty too, and is left to the parser to refuse.
    if (!problem.empty()) {
        error = "profile " + name + ": " + problem;
        return false;
    }
    return ParseProfile(text, name, values, error);
}

}  // namespace dorvel_cli
