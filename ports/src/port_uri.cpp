/*
 * Splits a port URI at its first '?' into a name and a query, and turns the query and the host's
 * default options into settings. Both option lists are read and checked in full before the first
 * setter runs, so a bad option leaves settings as they were, though target may already be filled.
 * Defaults are applied first, then the URI's options in the order written.
 */
#include "port_uri.h"

#include <set>
#include <vector>

#include "uri_options.h"

namespace dorvel::port {
namespace {

struct Setting {
    const UriOption *option;
    uint32_t value;
};

// Reads the items of a query (NAME=VALUE joined by '&') into settings, each
// checked. what names the query in messages ("URI" or "default options").
// forKind: an option that does not apply to it is refused (a URI's query)
// or, with letGo, let go (a host's defaults).
bool ReadQuery(const std::string &query, const std::string &what, const Backend &backend, PortKind kind, bool letGo,
               std::vector<Setting> &settings, std::set<std::string> &named, PortError &error) {
    // Kept apart from named because it also records options that are let go: a non-repeatable
    // default given twice is refused even when it does not apply to this kind of port.
    std::set<std::string> seen;
    size_t start = 0;
    for (;;) {
        const size_t end = query.find('&', start);
        // An empty query still yields one empty item, which is refused below; so does a trailing
        // '&', as "A=1&" splits into "A=1" and "".
        const std::string item = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        if (equals == std::string::npos || name.empty()) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT,
                      what + ": '" + item + "' is not an option; write NAME=VALUE, joined by '&'");
            return false;
        }
        const std::string text = item.substr(equals + 1);
        const UriOption *option = FindUriOption(name);
        if (option == nullptr) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, what + ": unknown option '" + name + "'");
            return false;
        }
        if (!option->TakenBy(kind) && !letGo) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT,
                      what + ": the option '" + name + "' does not apply to a " + backend.name + " port");
            return false;
        }
        if (!option->repeatable && !seen.insert(name).second) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, what + ": the option '" + name + "' is given twice");
            return false;
        }
        uint32_t value = 0;
        std::string problem;
        // The value is checked before it is known to be kept, so a malformed default is refused
        // for every kind of port.
        if (!option->Parse(text, value, problem)) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, what + ": " + name + "=" + text + ": the value " + problem);
            return false;
        }
        if (option->TakenBy(kind)) {
            settings.push_back(Setting{option, value});
            named.insert(name);
        }
        // This test must come before the step forward: npos + 1 wraps to 0 and would read the
        // query again from its start.
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

bool ParsePortUri(const std::string &uri, const std::string &defaults, PortTarget &target, PortSettings &settings,
                  PortError &error) {
    const size_t mark = uri.find('?');
    std::string problem;
    if (!ParsePortName(uri.substr(0, mark), target, problem)) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT, uri + ": " + problem);
        return false;
    }
    // ParsePortName was given only the part before '?', so the full URI is stored here.
    target.text = uri;
    const Backend &backend = BackendFor(target.kind);
    std::vector<Setting> fromUri;
    std::set<std::string> namedByUri;
    if (mark != std::string::npos &&
        !ReadQuery(uri.substr(mark + 1), uri, backend, target.kind, false, fromUri, namedByUri, error)) {
        return false;
    }
    std::vector<Setting> fromDefaults;
    std::set<std::string> namedByDefaults;
    if (!defaults.empty() && !ReadQuery(defaults, "the default options " + defaults, backend, target.kind, true,
                                        fromDefaults, namedByDefaults, error)) {
        return false;
    }
    for (const Setting &setting : fromDefaults) {
        // For a repeatable option A, defaults "A=1&A=2" with the query "A=3" set only 3: one
        // mention in the URI drops every default of that name.
        if (namedByUri.count(setting.option->name) == 0) {
            setting.option->set(settings, setting.value);
        }
    }
    for (const Setting &setting : fromUri) {
        setting.option->set(settings, setting.value);
    }
    return true;
}

}  // namespace dorvel::port
