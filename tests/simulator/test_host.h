// A small host for end-to-end tests: it loads libDorvel.so at run time, as a
// real host does, and offers port tables that talk to a simulated printer over
// a socket or a pseudo-terminal, and a handle on a dorvel-printer-sim process.
#ifndef DORVEL_TESTS_SIMULATOR_TEST_HOST_H
#define DORVEL_TESTS_SIMULATOR_TEST_HOST_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dorvel.h"

namespace dorvel {
namespace testhost {

// The seven exports, looked up with dlsym.
class DorvelLibrary {
public:
    explicit DorvelLibrary(const std::string &path);
    ~DorvelLibrary();
    DorvelLibrary(const DorvelLibrary &) = delete;
    DorvelLibrary &operator=(const DorvelLibrary &) = delete;

    bool ok() const { return handle_ != nullptr && error_.empty(); }
    const std::string &error() const { return error_; }

    DorvelHandle(DORVEL_CALL *Initialize)(const PortApi *) = nullptr;
    void(DORVEL_CALL *Finalize)(DorvelHandle *) = nullptr;
    int32_t(DORVEL_CALL *RegisterCallback)(DorvelHandle, ProgressCallback, void *) = nullptr;
    int32_t(DORVEL_CALL *UnregisterCallback)(DorvelHandle) = nullptr;
    int32_t(DORVEL_CALL *GetBuzzerSetting)(DorvelHandle, BuzzerSetting *) = nullptr;
    int32_t(DORVEL_CALL *SetBuzzerSetting)(DorvelHandle, const BuzzerSetting *) = nullptr;
    int32_t(DORVEL_CALL *TestBuzzerRing)(DorvelHandle, const BuzzerRingParam *) = nullptr;

private:
    template <typename Fn>
    void Find(Fn &fn, const char *name);

    void *handle_ = nullptr;
    std::string error_;
};

// Port functions over a connected stream (TCP socket or pty device).
// Receive waits up to firstByteMs for a first byte (0x80000003 if none), then
// gathers the rest of the reply: it reads until the reply's 00 terminator,
// until the line stays idle idleGapMs, or until the capacity is full, all
// within a bound of 2 s. Port functions take no context, so one StreamPort is
// open at a time (constructing a second one fails its ok()).
class StreamPort {
public:
    enum class Kind { Tcp, Pty };
    // Tcp: endpoint "127.0.0.1:PORT"; Pty: the device path.
    StreamPort(Kind kind, const std::string &where, int firstByteMs = 250, int idleGapMs = 30);
    ~StreamPort();
    StreamPort(const StreamPort &) = delete;
    StreamPort &operator=(const StreamPort &) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }
    PortApi *api() { return &api_; }

private:
    static uint32_t DORVEL_CALL BeforeSend();
    static uint32_t DORVEL_CALL Send(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout);
    static uint32_t DORVEL_CALL Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout);

    Kind kind_;
    int fd_ = -1;
    int firstByteMs_;
    int idleGapMs_;
    std::string error_;
    PortApi api_{};
};

// A raw client of one connection (TCP on loopback, or a pty device opened in
// raw mode): the tests write the bytes themselves and read what comes back,
// every wait bounded.
class RawClient {
public:
    // "127.0.0.1:PORT" connects over TCP; a path opens a terminal device.
    explicit RawClient(const std::string &where);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }
    bool Send(const std::vector<uint8_t> &bytes);
    // Reads until count bytes arrived or ms passed; returns what arrived.
    std::vector<uint8_t> Read(size_t count, int ms);
    // True when the other end closed the connection within ms.
    bool ClosedWithin(int ms);
    void Close();

private:
    int fd_ = -1;
    std::string error_;
};

// A dorvel-printer-sim process, started with arguments; stdout's first line
// and stderr are captured. The destructor stops it (SIGTERM, then SIGKILL
// after a bounded wait).
class SimProcess {
public:
    SimProcess(const std::string &program, const std::vector<std::string> &arguments);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool ok() const { return pid_ > 0 && !firstLine_.empty(); }
    pid_t pid() const { return pid_; }
    const std::string &firstLine() const { return firstLine_; }
    // The first line and up to count - 1 more lines of stdout, waiting at
    // most 30 s in all (a deadline against a hang, as every bound here).
    std::vector<std::string> StdoutLines(size_t count);
    // The text after "listening on " or "pty ".
    std::string Where() const;
    // Stops the process with the signal (SIGTERM by default; SIGKILL after
    // 30 s), returns its exit status (-1 when killed or unknown) and keeps
    // what it wrote to stderr.
    int Stop(int signal = 15);
    const std::string &errText() const { return err_; }
    // Reads stderr until a log line holds text or ms pass; true if one does.
    bool WaitForLogLineWith(const std::string &text, int ms);
    // Reads stderr until at least `connections` connections are logged
    // opened and each is logged closed (tests/simulator/sim_log.h), or ms
    // pass; true if they are.
    bool WaitForSettledLog(size_t connections, int ms);
    // The lines of stderr that start "dorvel-printer-sim: ", without it.
    std::vector<std::string> LogLines() const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string firstLine_;
    std::string err_;
    int exitStatus_ = -1;
};

// Runs a program to its end (bounded by 30 s) and returns its exit status;
// its stderr in *err and its stdout in *out when they are given.
int RunToEnd(const std::string &program, const std::vector<std::string> &arguments, std::string *err,
             std::string *out = nullptr);

}  // namespace testhost
}  // namespace dorvel

#endif
