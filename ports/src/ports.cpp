// The library's front: open a port (by URI, or a target that
// dorvel_port_parse read), give it a slot of the pool of port functions, the
// trace, close, the codes, the calling thread's last error and the
// process's settings.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "dorvel_common/port_pool.h"
#include "dorvel_port.h"
#include "front.h"
#include "ports_internal.h"
#include "descriptor_wait.h"
#include "stop_check.h"

using Clock = std::chrono::steady_clock;

// An open port: its transport behind its slot's functions, with the trace.
struct DorvelPort final : private dorvel::common::PooledPort {
    // Lives inside the port, so the pointer that dorvel_port_api hands out is good only until
    // dorvel_port_close.
    PortApi api{};
    dorvel::common::PortSlot slot;
    // Must be set before the slot is taken, since the functions below use it without a check.
    std::unique_ptr<dorvel::port::Transport> transport;
    DorvelPortTraceFn trace = nullptr;
    void *traceUser = nullptr;
    // Zero point of the times given to the trace, in milliseconds; a steady clock keeps them from
    // jumping when the system time is changed.
    Clock::time_point start;

    // The PooledPort base is private, so the conversion of *this that the slot needs is possible
    // only inside the class.
    bool TakeSlot() { return slot.Take(*this, api); }

private:
    double ElapsedMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

    uint32_t BeforeSend() override { return transport->BeforeSend(); }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override {
        // The caller may pass null for written; the transport still gets a valid place for its
        // count, and the trace can use it.
        uint32_t ignored = 0;
        uint32_t *put = written != nullptr ? written : &ignored;
        uint32_t status;
        // An exception becomes a device error status, so it does not reach the caller and the call
        // is still traced.
        try {
            status = transport->Send(data, count, put);
        } catch (...) {
            status = dorvel::kPortDeviceError;
        }
        // The trace gets at most count bytes to look at: a transport reporting 12 for a count of
        // 10 is traced as 10, while the caller's written keeps 12.
        if (trace != nullptr) {
            trace(traceUser, DORVEL_PORT_TRACE_SEND, data, std::min(*put, count), status, ElapsedMs());
        }
        return status;
    }
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        uint32_t ignored = 0;
        // The count is zeroed before the transport runs, so a failure that sets nothing reads as 0
        // bytes and not as the caller's old value.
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

namespace dorvel::port {

// One message per thread, so ports used on different threads do not overwrite each other's.
// Success does not clear it; it has meaning only after a call that returned an error.
thread_local std::string t_lastError;

namespace {

// Opens what record names.
int32_t OpenRecord(const TargetRecord &record, DorvelPort **port) {
    PortError error;
    // Owned here until release() at the end, so an early return or an exception frees the port and
    // its transport.
    std::unique_ptr<DorvelPort> opened(new DorvelPort);
    opened->transport = BackendFor(record.target.kind).open(record.target, record.settings, error);
    if (!opened->transport) {
        // A backend that returns null without setting a code is reported as an I/O error; passing
        // on DORVEL_PORT_OK would claim success with no port.
        return Fail(error.code != DORVEL_PORT_OK ? error.code : DORVEL_PORT_ERR_IO, error.message);
    }
    opened->trace = record.trace;
    opened->traceUser = record.traceUser;
    opened->start = Clock::now();
    // The transport is already open when the pool turns out to be full, so it is finished before
    // it is dropped. Its own message is ignored, because the limit is what the caller needs to
    // hear about.
    if (!opened->TakeSlot()) {
        std::string ignored;
        opened->transport->Finish(ignored);
        return Fail(DORVEL_PORT_ERR_LIMIT, record.uriText + ": already " +
                                               std::to_string(dorvel::common::SlotCount()) +
                                               " ports open in this process, the most there can be");
    }
    // Set last, once the transport, the trace and the slot are all in place.
    opened->api.Usable = 1;
    *port = opened.release();
    return DORVEL_PORT_OK;
}

// What an exported function that opens returns for an exception.
int32_t Failure(const char *function) {
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block; with no exception active, throw ends the process.
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return Fail(DORVEL_PORT_ERR_MEMORY, std::string(function) + ": out of memory");
    } catch (const std::exception &failure) {
        return Fail(DORVEL_PORT_ERR_IO, std::string(function) + ": " + failure.what());
    } catch (...) {
        return Fail(DORVEL_PORT_ERR_IO, std::string(function) + ": an unforeseen failure");
    }
}

}  // namespace

// Hands the code back so that a caller can record the message and return in one statement.
int32_t Fail(int32_t code, const std::string &message) {
    t_lastError = message;
    return code;
}

}  // namespace dorvel::port

using dorvel::port::Fail;

extern "C" {

DORVEL_PORT_API void dorvel_port_options_init(DorvelPortOptions *options) {
    if (options == nullptr) {
        return;
    }
    *options = DorvelPortOptions{};
    options->size = sizeof(DorvelPortOptions);
    // Taken from a fresh LineOptions, so this default follows the library's own.
    options->timeout_ms = dorvel::port::LineOptions().timeoutMs;
    options->gap_ms = -1;
    options->trace = nullptr;
    options->trace_user = nullptr;
}

// Clears *port before anything is read, so a later failure leaves null there and not a stale
// pointer.
DORVEL_PORT_API int32_t dorvel_port_open(const char *uri, const DorvelPortOptions *options, DorvelPort **port) {
    if (port == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open: no place for the port (port is null)");
    }
    *port = nullptr;
    try {
        dorvel::port::TargetRecord record;
        const int32_t code = dorvel::port::ReadTarget("dorvel_port_open", uri, nullptr, nullptr, options, record);
        return code != DORVEL_PORT_OK ? code : dorvel::port::OpenRecord(record, port);
    } catch (...) {
        return dorvel::port::Failure("dorvel_port_open");
    }
}

// Joins dorvel_port_open at OpenRecord, but takes the record from a target already read, so no URI
// is parsed here.
DORVEL_PORT_API int32_t dorvel_port_open_target(const DorvelPortTarget *target, DorvelPort **port) {
    if (port == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open_target: no place for the port (port is null)");
    }
    *port = nullptr;
    if (target == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_open_target: no target (target is null)");
    }
    try {
        return dorvel::port::OpenRecord(dorvel::port::RecordOf(*target), port);
    } catch (...) {
        return dorvel::port::Failure("dorvel_port_open_target");
    }
}

DORVEL_PORT_API const PortApi *dorvel_port_api(DorvelPort *port) { return port != nullptr ? &port->api : nullptr; }

// Frees the port whatever the result: after an error code, too, the port and its PortApi pointer
// are gone and a second close is not allowed. Closing null succeeds.
DORVEL_PORT_API int32_t dorvel_port_close(DorvelPort *port) {
    if (port == nullptr) {
        return DORVEL_PORT_OK;
    }
    // The slot goes first, so that it is given up while the port and its transport still exist.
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

// Points into the thread's own string, so the next failure on the same thread may invalidate it;
// copy the text to keep it.
DORVEL_PORT_API const char *dorvel_port_last_error(void) { return dorvel::port::t_lastError.c_str(); }

// Searches the table in order and gives a fixed name, not null, for a code that is not in it.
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

// The same figure that OpenRecord names when the pool is full.
DORVEL_PORT_API uint32_t dorvel_port_max_open(void) { return static_cast<uint32_t>(dorvel::common::SlotCount()); }

DORVEL_PORT_API void dorvel_port_set_stop_check(int (*check)(void)) { dorvel::port::SetStopCheck(check); }

DORVEL_PORT_API void dorvel_port_set_wait(int (*wait)(int fd, short events, int timeout_ms)) {
    dorvel::port::SetDescriptorWait(wait);
}

}  // extern "C"
