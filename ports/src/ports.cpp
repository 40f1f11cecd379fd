// The library's front: open a port by URI, give it a slot of the pool of
// port functions, the trace, close, the codes and the calling thread's last
// error.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "dorvel_common/port_pool.h"
#include "dorvel_port.h"
#include "port_uri.h"
#include "ports_internal.h"
#include "uri_options.h"

using Clock = std::chrono::steady_clock;

// An open port: its transport behind its slot's functions, with the trace.
struct DorvelPort final : private dorvel::common::PooledPort {
    PortApi api{};
    dorvel::common::PortSlot slot;
    std::unique_ptr<dorvel::port::Transport> transport;
    DorvelPortTraceFn trace = nullptr;
    void *traceUser = nullptr;
    Clock::time_point start;

    bool TakeSlot() { return slot.Take(*this, api); }

private:
    double ElapsedMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

    uint32_t BeforeSend() override { return transport->BeforeSend(); }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override {
        uint32_t ignored = 0;
        uint32_t *put = written != nullptr ? written : &ignored;
        uint32_t status;
        try {
            status = transport->Send(data, count, put);
        } catch (...) {
            status = dorvel::kPortDeviceError;
        }
        if (trace != nullptr) {
            trace(traceUser, DORVEL_PORT_TRACE_SEND, data, std::min(*put, count), status, ElapsedMs());
        }
        return status;
    }
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        uint32_t ignored = 0;
        uint32_t *got = received != nullptr ? received : &ignored;
        *got = 0;
        uint32_t status;
        try {
            status = transport->Receive(buffer, capacity, got);
        } catch (...) {
            status = dorvel::kPortDeviceError;
        }
        if (trace != nullptr) {
            trace(traceUser, DORVEL_PORT_TRACE_RECEIVE, buffer, std::min(*got, capacity), status, ElapsedMs());
        }
        return status;
    }
};

namespace {

thread_local std::string t_lastError;

int32_t Fail(int32_t code, const std::string &message) {
    t_lastError = message;
    return code;
}

// Whether a field of the options record is within its option's range.
bool Within(int32_t value, const dorvel::port::UriOption &option) {
    return value >= 0 && static_cast<uint32_t>(value) >= option.min && static_cast<uint32_t>(value) <= option.max;
}

}  // namespace

extern "C" {

DORVEL_PORT_API void dorvel_port_options_init(DorvelPortOptions *options) {
    if (options == nullptr) {
        return;
    }
    *options = DorvelPortOptions{};
    options->size = sizeof(DorvelPortOptions);
    options->timeout_ms = dorvel::port::LineOptions().timeoutMs;
    options->gap_ms = -1;
    options->trace = nullptr;
    options->trace_user = nullptr;
}

DORVEL_PORT_API int32_t dorvel_port_open(const char *uri, const DorvelPortOptions *options, DorvelPort **port) {
    if (port == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open: no place for the port (port is null)");
    }
    *port = nullptr;
    if (uri == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open: no URI (uri is null)");
    }
    try {
        DorvelPortOptions given;
        dorvel_port_options_init(&given);
        if (options != nullptr) {
            if (options->size < offsetof(DorvelPortOptions, trace) || options->size > sizeof(DorvelPortOptions)) {
                return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open: the options' size " +
                                                          std::to_string(options->size) +
                                                          " is not one of this library (set it with "
                                                          "dorvel_port_options_init)");
            }
            given.timeout_ms = options->timeout_ms;
            given.gap_ms = options->gap_ms;
            if (options->size >= offsetof(DorvelPortOptions, trace_user) + sizeof(void *)) {
                given.trace = options->trace;
                given.trace_user = options->trace_user;
            }
        }
        const dorvel::port::UriOption &timeout = dorvel::port::UriOptionNamed("timeout");
        const dorvel::port::UriOption &gap = dorvel::port::UriOptionNamed("gap");
        if (!Within(given.timeout_ms, timeout)) {
            return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open: the timeout " + std::to_string(given.timeout_ms) +
                                                      " ms is not from " + std::to_string(timeout.min) + " to " +
                                                      std::to_string(timeout.max));
        }
        if (given.gap_ms != -1 && !Within(given.gap_ms, gap)) {
            return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open: the gap " + std::to_string(given.gap_ms) +
                                                      " ms is not from " + std::to_string(gap.min) + " to " +
                                                      std::to_string(gap.max) + " (or -1)");
        }
        dorvel::port::PortSettings settings;
        settings.line.timeoutMs = given.timeout_ms;
        settings.line.idleGapMs = given.gap_ms;
        dorvel::port::PortTarget target;
        dorvel::port::PortError error;
        if (!dorvel::port::ParsePortUri(uri, std::string(), target, settings, error)) {
            return Fail(error.code, error.message);
        }
        std::unique_ptr<DorvelPort> opened(new DorvelPort);
        opened->transport = dorvel::port::BackendFor(target.kind).open(target, settings, error);
        if (!opened->transport) {
            return Fail(error.code != DORVEL_PORT_OK ? error.code : DORVEL_PORT_ERR_IO, error.message);
        }
        opened->trace = given.trace;
        opened->traceUser = given.trace_user;
        opened->start = Clock::now();
        if (!opened->TakeSlot()) {
            std::string ignored;
            opened->transport->Finish(ignored);
            return Fail(DORVEL_PORT_ERR_LIMIT, std::string(uri) + ": already " +
                                                   std::to_string(dorvel::common::SlotCount()) +
                                                   " ports open in this process, the most there can be");
        }
        opened->api.Usable = 1;
        *port = opened.release();
        return DORVEL_PORT_OK;
    } catch (const std::bad_alloc &) {
        return Fail(DORVEL_PORT_ERR_MEMORY, std::string("dorvel_port_open: out of memory"));
    } catch (const std::exception &failure) {
        return Fail(DORVEL_PORT_ERR_IO, std::string("dorvel_port_open: ") + failure.what());
    } catch (...) {
        return Fail(DORVEL_PORT_ERR_IO, "dorvel_port_open: an unforeseen failure");
    }
}

DORVEL_PORT_API const PortApi *dorvel_port_api(DorvelPort *port) { return port != nullptr ? &port->api : nullptr; }

DORVEL_PORT_API int32_t dorvel_port_close(DorvelPort *port) {
    if (port == nullptr) {
        return DORVEL_PORT_OK;
    }
    port->slot.Release();
    int32_t result = DORVEL_PORT_OK;
    try {
        std::string error;
        if (!port->transport->Finish(error)) {
            result = Fail(DORVEL_PORT_ERR_STATE, error);
        }
    } catch (const std::bad_alloc &) {
        result = Fail(DORVEL_PORT_ERR_MEMORY, "dorvel_port_close: out of memory while saving the port's state");
    } catch (...) {
        result = Fail(DORVEL_PORT_ERR_IO, "dorvel_port_close: an unforeseen failure");
    }
    delete port;
    return result;
}

DORVEL_PORT_API const char *dorvel_port_last_error(void) { return t_lastError.c_str(); }

DORVEL_PORT_API const char *dorvel_port_code_name(int32_t code) {
    static const struct {
        int32_t code;
        const char *name;
    } kNames[] = {
#include "port_code_names.inc"
    };
    for (const auto &entry : kNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "DORVEL_PORT_ERR_UNKNOWN";
}

DORVEL_PORT_API const char *dorvel_port_version(void) { return DORVEL_PORT_VERSION; }

}  // extern "C"
