// Reading a URI without opening it (dorvel_port_parse), the record a host
// reads, and the table of the query's options (dorvel_port_option).
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "front.h"
#include "port_uri.h"
#include "uri_options.h"

namespace dorvel::port {
namespace {

// Whether a field of the options record is within its option's range.
bool Within(int32_t value, const UriOption &option) {
    // The sign is tested before the casts, which would turn -1 into 4294967295.
    return value >= 0 && static_cast<uint32_t>(value) >= option.min && static_cast<uint32_t>(value) <= option.max;
}

// The options record as given, checked; the defaults for null.
int32_t ReadOptions(const char *function, const DorvelPortOptions *options, DorvelPortOptions &given) {
    // Defaults go in first, so fields that the caller's record does not reach keep them.
    dorvel_port_options_init(&given);
    if (options != nullptr) {
        // The smallest size accepted ends just before trace and so covers the timeout and the gap;
        // the largest is the whole record as compiled here.
        if (options->size < offsetof(DorvelPortOptions, trace) || options->size > sizeof(DorvelPortOptions)) {
            return Fail(DORVEL_PORT_ERR_ARGUMENT, std::string(function) + ": the options' size " +
                                                      std::to_string(options->size) +
                                                      " is not one of this library (set it with "
                                                      "dorvel_port_options_init)");
        }
        given.timeout_ms = options->timeout_ms;
        given.gap_ms = options->gap_ms;
        // The two trace fields are taken together, and just when the caller's size spans both.
        // Reading them from a shorter record would go past its end.
        if (options->size >= offsetof(DorvelPortOptions, trace_user) + sizeof(void *)) {
            given.trace = options->trace;
            given.trace_user = options->trace_user;
        }
    }
    // The limits come from the same table that describes the query's options, so the record and
    // the URI share them: 1 to 600000 ms for the timeout, 0 to 10000 ms for the gap.
    const UriOption &timeout = UriOptionNamed("timeout");
    const UriOption &gap = UriOptionNamed("gap");
    if (!Within(given.timeout_ms, timeout)) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, std::string(function) + ": the timeout " +
                                                  std::to_string(given.timeout_ms) + " ms is not from " +
                                                  std::to_string(timeout.min) + " to " + std::to_string(timeout.max));
    }
    // -1 lies outside the gap's range but is let through: it asks for the default gap of the
    // port's kind, which ReadTarget fills in later.
    if (given.gap_ms != -1 && !Within(given.gap_ms, gap)) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, std::string(function) + ": the gap " + std::to_string(given.gap_ms) +
                                                  " ms is not from " + std::to_string(gap.min) + " to " +
                                                  std::to_string(gap.max) + " (or -1)");
    }
    return DORVEL_PORT_OK;
}

int32_t PublicKind(PortKind kind) {
    switch (kind) {
    case PortKind::Simulator: return DORVEL_PORT_KIND_SIM;
    case PortKind::Tcp: return DORVEL_PORT_KIND_TCP;
    case PortKind::Serial: return DORVEL_PORT_KIND_SERIAL;
    case PortKind::UsbPrinter: return DORVEL_PORT_KIND_USBLP;
    }
    // Reached just for a value outside the enumeration.
    return DORVEL_PORT_KIND_SIM;
}

// The table as hosts read it, made once from the library's own.
struct PublicOptions {
    std::vector<DorvelPortOption> options;

    // The entries borrow their texts with c_str() instead of copying them. That holds because the
    // table behind UriOptions is never destroyed or changed.
    PublicOptions() {
        for (const UriOption &option : UriOptions()) {
            unsigned kinds = 0;
            for (const PortKind kind : {PortKind::Simulator, PortKind::Tcp, PortKind::Serial, PortKind::UsbPrinter}) {
                if (option.TakenBy(kind)) {
                    // The bits follow the public kind numbers, not those of KindBit, since hosts
                    // know the DORVEL_PORT_KIND values alone.
                    kinds |= 1U << PublicKind(kind);
                }
            }
            // An empty list of words or an empty fallback becomes null, so a host can tell "none"
            // from a text: gap, for one, has null for both.
            options.push_back(DorvelPortOption{option.name.c_str(), kinds,
                                               option.words.empty() ? nullptr : option.wordText.c_str(), option.min,
                                               option.max, option.fallback.empty() ? nullptr : option.fallback.c_str(),
                                               option.repeatable ? 1 : 0});
        }
    }
};

}  // namespace

// Fills record in steps that depend on each other: the options record, the URI, the state path,
// then the texts and the pointers to them. On failure it returns early with record partly filled,
// so the caller should drop it.
int32_t ReadTarget(const char *function, const char *uri, const char *defaults, const char *simState,
                   const DorvelPortOptions *options, TargetRecord &record) {
    if (uri == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, std::string(function) + ": no URI (uri is null)");
    }
    DorvelPortOptions given;
    if (const int32_t code = ReadOptions(function, options, given); code != DORVEL_PORT_OK) {
        return code;
    }
    PortSettings &settings = record.settings;
    // The options record goes into settings before ParsePortUri gets them; done afterwards, this
    // would overwrite a timeout or gap set by the URI.
    settings.line.timeoutMs = given.timeout_ms;
    settings.line.idleGapMs = given.gap_ms;
    PortError error;
    if (!ParsePortUri(uri, defaults != nullptr ? defaults : "", record.target, settings, error)) {
        return Fail(error.code, error.message);
    }
    const PortTarget &target = record.target;
    // Without a default place (no XDG_STATE_HOME, no home) the path stays
    // empty and the simulator's open says why.
    std::string noDefault;
    // A null and an empty simState mean the same: use the default place.
    if (simState != nullptr && simState[0] != '\0') {
        settings.simStatePath = simState;
    } else if (!DefaultSimStatePath(settings.simStatePath, noDefault)) {
        settings.simStatePath.clear();
    }
    record.trace = given.trace;
    record.traceUser = given.trace_user;
    record.uriText = uri;
    // A simulator URI without a path reports the state file it would use, so the host sees a place
    // even when the URI names none.
    record.pathText = target.kind == PortKind::Simulator && target.path.empty() ? settings.simStatePath : target.path;
    record.hostText = target.kind == PortKind::Tcp ? target.host : "";
    record.identityText = PortIdentity(target, settings.simStatePath);
    // These pointers lead into the strings of the same record. They are set once the strings are
    // final and last as long as the record does; changing a string later could leave its pointer
    // dangling.
    record.uri = record.uriText.c_str();
    record.kind = PublicKind(target.kind);
    record.path = record.pathText.c_str();
    record.host = record.hostText.c_str();
    record.tcp_port = target.kind == PortKind::Tcp ? target.port : 0;
    record.identity = record.identityText.c_str();
    record.timeout_ms = settings.line.timeoutMs;
    // The gap that will apply: -1 for the simulator, which has none; a chosen gap such as 50 as it
    // is; and for -1 on another port, the default worked out from its kind and line settings.
    record.gap_ms = target.kind == PortKind::Simulator ? -1
                    : settings.line.idleGapMs >= 0     ? settings.line.idleGapMs
                                                       : DefaultIdleGapMs(target.kind, settings.line);
    record.baud = target.kind == PortKind::Serial ? settings.line.baud : 0;
    return DORVEL_PORT_OK;
}

}  // namespace dorvel::port

extern "C" {

DORVEL_PORT_API int32_t dorvel_port_parse(const char *uri, const char *defaults, const char *sim_state,
                                          const DorvelPortOptions *options, DorvelPortTarget **target) {
    using dorvel::port::Fail;
    if (target == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_parse: no place for the target (target is null)");
    }
    *target = nullptr;
    // Exceptions are turned into codes here because they must not cross into a C caller.
    try {
        // The unique_ptr frees the record on a failure or an exception. On success release()
        // passes it to the caller, who gives it back through dorvel_port_free_target.
        std::unique_ptr<dorvel::port::TargetRecord> record(new dorvel::port::TargetRecord);
        const int32_t code = dorvel::port::ReadTarget("dorvel_port_parse", uri, defaults, sim_state, options, *record);
        if (code == DORVEL_PORT_OK) {
            *target = record.release();
        }
        return code;
    } catch (const std::bad_alloc &) {
        return Fail(DORVEL_PORT_ERR_MEMORY, "dorvel_port_parse: out of memory");
    } catch (...) {
        return Fail(DORVEL_PORT_ERR_IO, "dorvel_port_parse: an unforeseen failure");
    }
}

DORVEL_PORT_API void dorvel_port_free_target(DorvelPortTarget *target) {
    // The cast restores the type that was allocated, so that the strings in it are destroyed too.
    // Null does nothing.
    delete static_cast<dorvel::port::TargetRecord *>(target);
}

// Hosts can count index up from 0 until they get null. Null also comes back if making the table
// throws, and the next call then tries to make it again.
DORVEL_PORT_API const DorvelPortOption *dorvel_port_option(uint32_t index) {
    try {
        // Made once, never destroyed: hosts keep pointers into it.
        static const dorvel::port::PublicOptions *table = new dorvel::port::PublicOptions;
        return index < table->options.size() ? &table->options[index] : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
