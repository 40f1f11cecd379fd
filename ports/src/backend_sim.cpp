/*
 * Runs the built-in printer simulator behind the same Transport interface as a real device.
 * OpenSimulatorPort picks the state file's path, and OpenSimulator builds the transport, loads the
 * saved values into its model and then sets the faults. Sends and receives go straight to an
 * in-process port that works on that model. Finish must be called at the end for changed values to
 * reach the state file.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "dorvel_sim/in_process_port.h"
#include "fd_line.h"
#include "dorvel_common/file_system.h"
#include "ports_internal.h"
#include "sim_port.h"
#include "state_file.h"

namespace dorvel::port {
namespace {

// Members are built in declaration order, and port_ is constructed from model_, so model_ has to
// stay declared above it.
class SimulatorTransport : public Transport {
public:
    explicit SimulatorTransport(dorvel::sim::InProcessPortOptions options) : port_(model_, options) {}

    dorvel::sim::PrinterModel &model() { return model_; }
    bool Load(const std::string &statePath, int timeoutMs, std::string &error) {
        if (!state_.Load(statePath, timeoutMs, model_, error)) {
            return false;
        }
        // The snapshot is taken after loading, so Finish compares against what the file held and
        // not against a fresh model's values.
        loaded_ = model_.AllValues();
        return true;
    }

    uint32_t BeforeSend() override { return port_.DoBeforeSend(); }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override {
        return port_.DoSend(data, count, written);
    }
    // The in-process port hands over one queued chunk per call; a reply
    // split in chunks is gathered here while more of it is queued, as a line
    // port gathers until the line goes quiet.
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        uint32_t status = port_.DoReceive(buffer, capacity, received);
        uint32_t count = *received;
        // Gathering goes on while the buffer has room, the last byte is not 0x00 and more chunks
        // are queued. For example, with a capacity of 64 and chunks of 10 and 6 bytes, the second
        // call writes at offset 10 with 54 bytes of room and the count becomes 16. The count > 0
        // test also guards the buffer[count - 1] access.
        while (status == kPortOk && count > 0 && count < capacity && buffer[count - 1] != 0x00 &&
               model_.QueuedReplyChunks() > 0) {
            uint32_t more = 0;
            status = port_.DoReceive(buffer + count, capacity - count, &more);
            count += more;
            // Bytes were already gathered, so running dry here ends the reply normally. Any other
            // status is passed on together with the count so far.
            if (status == kPortNothingYet) {
                status = kPortOk;
                break;
            }
        }
        *received = count;
        return status;
    }
    // Saves the values if one changed, and lets go of the state file.
    bool Finish(std::string &error) override {
        // Unchanged values skip the save altogether. The file is closed on the next line even when
        // saving fails, and the result still reports that failure.
        const bool saved = model_.AllValues() == loaded_ || state_.Save(model_, error);
        state_.Close();
        return saved;
    }

private:
    SimStateFile state_;
    dorvel::sim::PrinterModel model_;
    dorvel::sim::InProcessPort port_;
    dorvel::sim::Values loaded_{};
};

}  // namespace

#ifndef _WIN32  // Windows: windows/sim_state_path.cpp
bool DefaultSimStatePath(std::string &path, std::string &error) {
    const char *state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts. "/var/s" gives "/var/s/dorvel/sim-state", while "state" or an
    // empty value falls through to the home directory.
    if (state != nullptr && state[0] == '/') {
        path = std::string(state) + "/dorvel/sim-state";
        return true;
    }
    std::string home;
    if (!files::HomeDirectory(home, error)) {
        // The right-hand side is built before the assignment, so the reason HomeDirectory left in
        // error ends up at the end of the new message. An empty variable is reported as not set.
        error = std::string("no place for the built-in simulator's state file: ") +
                (state == nullptr || state[0] == '\0' ? std::string("XDG_STATE_HOME is not set")
                                                      : std::string("XDG_STATE_HOME (") + state +
                                                            ") is not an absolute path") +
                ", " + error;
        return false;
    }
    path = home + "/.local/state/dorvel/sim-state";
    return true;
}
#endif

std::unique_ptr<Transport> OpenSimulator(const std::string &statePath, const dorvel::sim::Faults &faults,
                                         int timeoutMs, PortError &error) {
    dorvel::sim::InProcessPortOptions options;
    options.realTime = true;
    // Only the first-byte slice is used from this timing; it bounds how long the in-process port
    // waits in one receive.
    options.receiveWaitMs = static_cast<uint32_t>(TimingFor(timeoutMs, 1).firstByteSliceMs);
    options.slotTable = false;  // called through the owner's port functions
    std::unique_ptr<SimulatorTransport> transport;
    try {
        // An exception while the model or port is being built stops here and becomes an error
        // code, so callers see a null result as with the other backends.
        transport.reset(new SimulatorTransport(options));
    } catch (const std::exception &failure) {
        error.Set(DORVEL_PORT_ERR_MEMORY, std::string("cannot start the built-in simulator: ") + failure.what());
        return nullptr;
    }
    std::string problem;
    if (!transport->Load(statePath, timeoutMs, problem)) {
        // Load reports failures only as text, so the code is recovered from the wording: the
        // "state file busy" prefix means busy, and the system's text for EACCES or EROFS means
        // permission. Anything else is a state error. Rewording those messages in the state file
        // code would change the code returned here.
        const bool busy = problem.rfind("state file busy", 0) == 0;
        const bool denied = problem.find(std::strerror(EACCES)) != std::string::npos ||
                            problem.find(std::strerror(EROFS)) != std::string::npos;
        error.Set(busy ? DORVEL_PORT_ERR_BUSY : denied ? DORVEL_PORT_ERR_PERMISSION : DORVEL_PORT_ERR_STATE, problem);
        return nullptr;
    }
    transport->model().SetFaults(faults);
    return transport;
}

}  // namespace dorvel::port

namespace dorvel::port {
namespace {

std::unique_ptr<Transport> OpenSimulatorPort(const PortTarget &target, const PortSettings &settings,
                                             PortError &error) {
    // The target's own path wins over the configured one. The default is looked up only when both
    // are empty, so a missing home directory does not matter if a path was given.
    std::string path = !target.path.empty() ? target.path : settings.simStatePath;
    std::string problem;
    if (path.empty() && !DefaultSimStatePath(path, problem)) {
        error.Set(DORVEL_PORT_ERR_STATE, problem);
        return nullptr;
    }
    return OpenSimulator(path, settings.sim, settings.line.timeoutMs, error);
}

}  // namespace

const Backend kSimulatorBackend{"sim", OpenSimulatorPort};

}  // namespace dorvel::port
