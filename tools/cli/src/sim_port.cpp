/*
 * Provides a simulated printer behind the Transport interface, with its values kept in a text file
 * between runs. OpenSimulator builds the model, loads the file, takes a snapshot of the values and
 * then sets the requested faults. Sends and receives go to the in-process port, and Finish writes
 * the file back if the values differ from the snapshot. The snapshot must follow the load, or the
 * loaded values themselves would count as changes.
 */
#include "sim_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dorvel_sim/in_process_port.h"
#include "fd_line.h"

namespace dorvel_cli {
namespace {

// Together these give settings 119 to 126, the ones SaveSimState writes.
constexpr unsigned kFirstBuzzerSetting = 119;
constexpr unsigned kBuzzerSettings = 8;

// Creates each missing level from the top down: "/a//b" makes /a and then /a/b, skipping the empty
// part. EEXIST counts as success, so existing levels, or ones another process creates meanwhile,
// do no harm.
bool MakeDirectories(const std::string &directory, std::string &error) {
    std::string path;
    std::stringstream parts(directory);
    std::string part;
    if (!directory.empty() && directory[0] == '/') {
        path = "/";
    }
    while (std::getline(parts, part, '/')) {
        if (part.empty()) {
            continue;
        }
        path += part;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create the directory " + path + ": " + std::strerror(errno);
            return false;
        }
        path += "/";
    }
    return true;
}

class SimulatorTransport : public Transport {
public:
    SimulatorTransport(std::string statePath, dorvel::sim::InProcessPortOptions options)
        : statePath_(std::move(statePath)), port_(model_, options) {}

    dorvel::sim::PrinterModel &model() { return model_; }
    void Loaded() { loaded_ = model_.AllValues(); }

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
        // Gathering stops at a 0x00 last byte, a full buffer or an empty queue. With capacity 64
        // and chunks of 3 and 5 bytes, the second call writes at buffer + 3 with room for 61, and
        // count becomes 8.
        while (status == kPortOk && count > 0 && count < capacity && buffer[count - 1] != 0x00 &&
               model_.QueuedReplyChunks() > 0) {
            uint32_t more = 0;
            status = port_.DoReceive(buffer + count, capacity - count, &more);
            count += more;
            // Bytes from earlier chunks are already in the buffer, so a later "nothing yet" must
            // not hide them from the caller.
            if (status == kPortNothingYet) {
                status = kPortOk;
                break;
            }
        }
        *received = count;
        return status;
    }
    bool Finish(std::string &error) override {
        // A run that changed no value leaves the file untouched and does not create a missing one.
        if (model_.AllValues() == loaded_) {
            return true;
        }
        return SaveSimState(statePath_, model_, error);
    }

private:
    std::string statePath_;
    // model_ must stay declared before port_: members are built in declaration order, and port_ is
    // constructed from model_.
    dorvel::sim::PrinterModel model_;
    dorvel::sim::InProcessPort port_;
    dorvel::sim::Values loaded_{};
};

}  // namespace

std::string DefaultSimStatePath() {
    const char *state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path is accepted; an unset, empty or relative XDG_STATE_HOME falls through
    // to HOME, and without HOME the path starts at the current directory.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/dorvel/sim-state";
    }
    const char *home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.local/state/dorvel/sim-state";
}

bool LoadSimState(const std::string &path, dorvel::sim::PrinterModel &model, std::string &error) {
    struct stat status {};
    // Only a missing file means a fresh printer. Other stat failures go on to the open below,
    // which reports them if the file cannot be read.
    if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return true;  // a printer with its factory values
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the simulator's state file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Everything from '#' on is dropped, so the heading that SaveSimState writes reads as a
        // blank line.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        long setting = 0;
        long value = 0;
        std::string rest;
        // "119 5" is accepted, while "119", "119 5 6" and "abc" reach the error below, as does a
        // number too large for long, which makes the extraction fail. Values are set line by line,
        // so the model may already hold the earlier lines when this returns false.
        if (!(fields >> setting)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;  // blank line
            }
        } else if (fields >> value && !(fields >> rest) && setting >= 0 && setting <= 255 && value >= 0 &&
                   value <= 65535) {
            model.SetValue(static_cast<uint8_t>(setting), static_cast<uint16_t>(value));
            continue;
        }
        error = "the simulator's state file " + path + " is damaged at line " + std::to_string(number) +
                " (expected \"SETTING VALUE\", setting 0..255, value 0..65535): fix or delete the file.";
        return false;
    }
    return true;
}

// Writes a temporary file beside the target and renames it into place, so a failed write leaves
// the previous state file as it was.
bool SaveSimState(const std::string &path, const dorvel::sim::PrinterModel &model, std::string &error) {
    const size_t slash = path.rfind('/');
    // Neither a bare file name nor a file directly under "/" has a directory to create.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash), error)) {
        return false;
    }
    std::string text = "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n";
    for (unsigned i = 0; i < kBuzzerSettings; ++i) {
        const auto setting = static_cast<uint8_t>(kFirstBuzzerSetting + i);
        text += std::to_string(setting) + " " + std::to_string(model.Value(setting)) + "\n";
    }
    // The same directory keeps the rename within one file system, and the process id keeps
    // concurrent processes off each other's temporary file.
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write the simulator's state file " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // Saved now because close may overwrite errno before the message is built.
    const int savedErrno = errno;
    // close comes first so that the descriptor is released even after a failed write; the rename
    // is reached only when the write, fsync and close all succeeded.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write the simulator's state file " + path + ": " +
                std::strerror(written ? errno : savedErrno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<Transport> OpenSimulator(const std::string &statePath, const SimFaultOptions &faults,
                                         int timeoutMs, std::string &error) {
    dorvel::sim::InProcessPortOptions options;
    options.realTime = true;
    options.receiveWaitMs = static_cast<uint32_t>(TimingFor(timeoutMs, 1).firstByteSliceMs);
    std::unique_ptr<SimulatorTransport> transport;
    try {
        transport.reset(new SimulatorTransport(statePath, options));
    } catch (const std::exception &failure) {
        error = std::string("cannot start the built-in simulator: ") + failure.what();
        return nullptr;
    }
    // A damaged or unreadable file stops the opening, so that a later save cannot replace it with
    // other values.
    if (!LoadSimState(statePath, transport->model(), error)) {
        return nullptr;
    }
    transport->Loaded();
    dorvel::sim::Faults modelFaults;
    modelFaults.noReply = faults.noReply;
    modelFaults.replyOtherSetting = faults.otherSetting;
    modelFaults.garbledReply = faults.garbled;
    modelFaults.busySends = faults.busySends;
    modelFaults.splitReplyAt = faults.splitReplyAt;
    modelFaults.replyDelayMs = faults.replyDelayMs;
    modelFaults.faultySetting = faults.faultySetting;
    modelFaults.ignoreWrites = faults.ignoreWrites;
    modelFaults.clampWritesMax = faults.clampWritesMax;
    transport->model().SetFaults(modelFaults);
    return transport;
}

}  // namespace dorvel_cli
