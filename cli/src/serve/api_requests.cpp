/*
 * Turns a POST body into a Request that the printer run can carry out. ReadApiRequest clears the
 * request, then sends a profile to ParseProfile and any other body through ReadObject to the
 * reader for its command. The readers share one convention: bit n of Flags marks slot n as wanted,
 * and false comes with an error text. A request may be partly filled when false is returned, so it
 * is usable only after true.
 */
#include "serve/api_requests.h"

#include "arguments.h"
#include "json_document.h"
#include "profile.h"

namespace dorvel_cli {
namespace {

bool Blank(const std::string &text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The body as a JSON object; an empty body is {}.
bool ReadObject(const std::string &body, Json &object, std::string &error) {
    if (Blank(body)) {
        object = Json::object();
        return true;
    }
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // caught by the next test.
    object = Json::parse(body, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        error = "the body is no JSON object";
        return false;
    }
    return true;
}

// A value as a message shows it: a number as written, anything else by its
// kind ("an array"), so that a deep or long body is never echoed.
std::string Shown(const Json &value) {
    if (value.is_number()) {
        return value.dump();
    }
    const std::string kind = value.type_name();
    return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

bool WholeNumber(const Json &value, uint32_t max, uint32_t &out) {
    // 3.0 is refused because it is stored as a float. An integer of 2^63 or more turns negative
    // when read as int64_t, so it fails the lower bound instead of slipping under max.
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > max) {
        return false;
    }
    out = static_cast<uint32_t>(value.get<int64_t>());
    return true;
}

bool ReadGet(const Json &body, Request &request, std::string &error) {
    request.setting.Flags = 0xFF;
    if (!body.contains("slots")) {
        return true;
    }
    const Json &slots = body["slots"];
    if (!slots.is_array() || slots.empty()) {
        error = "\"slots\" must be a list of slots 0 to 7, as [0, 3] (leave it out for all eight)";
        return false;
    }
    // Starts again from no slots, since the default above was all eight. [0, 3] gives 0x01 | 0x08
    // = 0x09, and a repeated slot changes nothing.
    request.setting.Flags = 0;
    for (const Json &slot : slots) {
        uint32_t number = 0;
        if (!WholeNumber(slot, kSlots - 1, number)) {
            error = "\"slots\": " + Shown(slot) + " is no slot 0 to 7";
            return false;
        }
        request.setting.Flags = static_cast<uint8_t>(request.setting.Flags | (1U << number));
    }
    return true;
}

bool ReadSet(const Json &body, Request &request, std::string &error) {
    // A missing "values" becomes a JSON null, which fails the object test and gets the same
    // message as a wrong type.
    const Json values = body.contains("values") ? body["values"] : Json();
    if (!values.is_object() || values.empty()) {
        error = "\"values\" must map slots to values, as {\"0\": 7, \"3\": 32}";
        return false;
    }
    for (const auto &[key, value] : values.items()) {
        // The key must be exactly one digit, so "03" and "8" are refused, and the subtraction
        // below stays within 0 to 7.
        if (key.size() != 1 || key[0] < '0' || key[0] > '7') {
            error = "\"values\": \"" + key + "\" is no slot \"0\" to \"7\"";
            return false;
        }
        uint32_t number = 0;
        if (!WholeNumber(value, 65535, number)) {
            error = "\"values\": slot " + key + ": " + Shown(value) + " is no value 0 to 65535";
            return false;
        }
        const unsigned slot = static_cast<unsigned>(key[0] - '0');
        request.setting.Value[slot] = static_cast<uint16_t>(number);
        request.setting.Flags = static_cast<uint8_t>(request.setting.Flags | (1U << slot));
    }
    // Makes WriteAndVerify read back each slot after a successful write.
    request.verify = true;
    return true;
}

bool ReadRing(const Json &body, Request &request, std::string &error) {
    uint32_t first = 0;
    uint32_t second = 0;
    if (!body.contains("first") || !WholeNumber(body["first"], 255, first)) {
        error = "\"first\" must be a byte 0 to 255";
        return false;
    }
    if (!body.contains("second") || !WholeNumber(body["second"], 255, second)) {
        error = "\"second\" must be a byte 0 to 255";
        return false;
    }
    request.ring.First = static_cast<uint8_t>(first);
    request.ring.Second = static_cast<uint8_t>(second);
    // Makes CheckAndRing read a slot first and ring only if the printer answers that read.
    request.check = true;
    return true;
}

}  // namespace

bool ApiCommand(const std::string &name, Command &command) {
    // Only these four can be reached by name; for other names command is left untouched.
    for (const Command known : {Command::Get, Command::Set, Command::Ring, Command::Apply}) {
        if (name == CommandName(known)) {
            command = known;
            return true;
        }
    }
    return false;
}

bool ReadApiRequest(Command command, const std::string &body, bool dryRun, Request &request, std::string &error) {
    request = Request{};
    request.command = command;
    // Handled before ReadObject, so the rule that an empty body means {} does not cover profiles.
    // For the other commands dryRun is ignored.
    if (command == Command::Apply) {
        request.profile = "upload";
        request.dryRun = dryRun;
        return ParseProfile(body, "upload", request.setting, error);
    }
    Json object;
    if (!ReadObject(body, object, error)) {
        return false;
    }
    switch (command) {
    case Command::Get: return ReadGet(object, request, error);
    case Command::Set: return ReadSet(object, request, error);
    case Command::Ring: return ReadRing(object, request, error);
    default: error = "no such operation"; return false;
    }
}

Request ProfileRequest() {
    Request request;
    request.command = Command::Get;
    // All eight bits set, one for each slot 0 to 7.
    request.setting.Flags = 0xFF;
    return request;
}

}  // namespace dorvel_cli
