/*
 * Runs printer simulator processes, connects to them as a host over loopback TCP or a terminal
 * device, and loads the library at run time. SimProcess spawns a program with both output streams
 * piped back and reads its first line, from which Where cuts the address that StreamPort or
 * RawClient can open. StreamPort offers a table of static functions for the library to call; they
 * carry no context, so they find the open descriptor through g_stream. Stderr gathers in err_,
 * shared by Stop and the log waits. Failures come back as error text, false or -1, and time limits
 * use the steady clock.
 */
#include "test_host.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "sim_log.h"

extern char **environ;

namespace dorvel {
namespace testhost {

namespace {

using Clock = std::chrono::steady_clock;

// What a simulator process is given to start, print its lines, stop or run
// to its end: a deadline against a hang, never reached when all is well,
// however busy the machine (sanitizer builds of a 1024-printer fleet on two
// cores included).
constexpr int kProcessDeadlineMs = 30000;

// Never negative, because poll takes a negative timeout as "wait for ever". A deadline 5 ms in the
// past gives 0, and so does one 0.9 ms ahead, since the cast truncates.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for fd to be readable for at most ms; true when it is.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A hang-up or an error also counts as ready, so the read that follows reports it instead
        // of the caller waiting out its time.
        return ready > 0;
    }
}

// The one port the static functions work on, null when there is none. The constructor claims it
// and the destructor releases it, both by compare-exchange.
std::atomic<StreamPort *> g_stream{nullptr};

// Receive returns this when no first byte came in time, which keeps a silent printer apart from a
// broken line (kPortError).
constexpr uint32_t kNothingYet = 0x80000003U;
constexpr uint32_t kPortError = 0x80000001U;

}  // namespace

// --- DorvelLibrary ----------------------------------------------------------

template <typename Fn>
void DorvelLibrary::Find(Fn &fn, const char *name) {
    void *symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) {
        // Names pile up here, so one run reports every missing export. A single one makes ok()
        // false, though the handle stays open for the destructor to close.
        error_ += std::string("missing ") + name + "; ";
        return;
    }
    static_assert(sizeof fn == sizeof symbol, "function and data pointers differ in size");
    // Copies the bits because C++ does not guarantee a cast from an object pointer to a function
    // pointer; the assertion above keeps the copy whole.
    std::memcpy(&fn, &symbol, sizeof fn);
}

DorvelLibrary::DorvelLibrary(const std::string &path) {
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded afterwards.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message once read, so it is called once and the result kept.
        const char *why = ::dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    Find(Initialize, "Initialize");
    Find(Finalize, "Finalize");
    Find(RegisterCallback, "RegisterCallback");
    Find(UnregisterCallback, "UnregisterCallback");
    Find(GetBuzzerSetting, "GetBuzzerSetting");
    Find(SetBuzzerSetting, "SetBuzzerSetting");
    Find(TestBuzzerRing, "TestBuzzerRing");
}

// The function pointers must not be called after this, as dlclose may unmap their code.
DorvelLibrary::~DorvelLibrary() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

// --- StreamPort ---------------------------------------------------------------

StreamPort::StreamPort(Kind kind, const std::string &where, int firstByteMs, int idleGapMs)
    : kind_(kind), firstByteMs_(firstByteMs), idleGapMs_(idleGapMs) {
    StreamPort *expected = nullptr;
    // The slot is claimed before anything is opened and held until destruction, even if opening
    // then fails. A failed port must therefore be destroyed before the next one is made.
    if (!g_stream.compare_exchange_strong(expected, this)) {
        error_ = "another StreamPort is open";
        return;
    }
    if (kind == Kind::Tcp) {
        const size_t colon = where.rfind(':');
        if (colon == std::string::npos) {
            error_ = "bad endpoint " + where;
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(colon + 1))));
        if (::inet_pton(AF_INET, where.substr(0, colon).c_str(), &address.sin_addr) != 1 ||
            address.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            error_ = "not a loopback endpoint: " + where;  // tests talk to loopback only
            return;
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            // The text is built before close, which may overwrite errno.
            error_ = std::string("connect: ") + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            // Without this, Nagle's algorithm could hold a short request back until earlier data
            // is acknowledged.
            const int on = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
    } else {
        fd_ = ::open(where.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = "open " + where + ": " + std::strerror(errno);
        } else {
            // Raw mode keeps the terminal layer from echoing, translating line ends, waiting for a
            // newline or acting on control bytes, which would corrupt binary requests and replies.
            termios raw{};
            if (::tcgetattr(fd_, &raw) == 0) {
                ::cfmakeraw(&raw);
                ::tcsetattr(fd_, TCSANOW, &raw);
            }
        }
    }
    // The table is filled only for an open descriptor; otherwise it stays zeroed, with Usable at 0
    // and null functions.
    if (fd_ >= 0) {
        api_.Usable = 1;
        api_.BeforeSend = &StreamPort::BeforeSend;
        api_.Send = &StreamPort::Send;
        api_.Receive = &StreamPort::Receive;
    }
}

StreamPort::~StreamPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // Clears the slot only if this port holds it, so destroying a port that was refused leaves the
    // open one in place.
    StreamPort *self = this;
    g_stream.compare_exchange_strong(self, nullptr);
}

uint32_t DORVEL_CALL StreamPort::BeforeSend() { return g_stream.load() != nullptr ? 0U : kPortError; }

uint32_t DORVEL_CALL StreamPort::Send(const uint8_t *data, uint32_t count, uint32_t *written, int32_t) {
    StreamPort *port = g_stream.load();
    if (port == nullptr || port->fd_ < 0) {
        return kPortError;
    }
    pollfd p{port->fd_, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) {
        return kPortError;
    }
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the test process. Either call may take fewer than count bytes, so the caller must look
    // at *written even on success.
    const ssize_t n = port->kind_ == Kind::Tcp ? ::send(port->fd_, data, count, MSG_NOSIGNAL)
                                               : ::write(port->fd_, data, count);
    if (n < 0) {
        return kPortError;
    }
    *written = static_cast<uint32_t>(n);
    return 0;
}

uint32_t DORVEL_CALL StreamPort::Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t) {
    StreamPort *port = g_stream.load();
    if (port == nullptr || port->fd_ < 0) {
        return kPortError;
    }
    // The clock starts before the wait for the first byte: if that byte takes 250 ms, 1750 ms
    // remain for the rest.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    if (!Readable(port->fd_, port->firstByteMs_)) {
        return kNothingYet;
    }
    uint32_t have = 0;
    while (have < capacity) {
        const ssize_t n = ::read(port->fd_, buffer + have, capacity - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (have == 0) {
                return kPortError;  // the printer's side went away
            }
            // The bytes already gathered are delivered first; the lost line shows up on the next
            // call.
            break;
        }
        have += static_cast<uint32_t>(n);
        // Only the last byte gathered is tested, so two replies that arrive in one read are
        // returned together.
        if (buffer[have - 1] == 0x00) {
            break;  // a reply ends with its 00 terminator
        }
        // The shorter limit wins: with a 30 ms gap allowed and 12 ms left before the deadline,
        // this waits 12 ms.
        if (!Readable(port->fd_, std::min(port->idleGapMs_, MillisecondsLeft(deadline)))) {
            break;
        }
    }
    *received = have;
    return 0;
}

// --- RawClient ----------------------------------------------------------------

RawClient::RawClient(const std::string &where) {
    if (!where.empty() && where[0] == '/') {
        fd_ = ::open(where.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        termios raw{};
        // tcgetattr fails on anything but a terminal, so an ordinary file is refused too.
        if (fd_ < 0 || ::tcgetattr(fd_, &raw) != 0) {
            error_ = "open " + where + ": " + std::strerror(errno);
            Close();
            return;
        }
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
        return;
    }
    const size_t colon = where.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (colon == std::string::npos || ::inet_pton(AF_INET, where.substr(0, colon).c_str(), &address.sin_addr) != 1 ||
        address.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        error_ = "not a loopback endpoint: " + where;  // tests talk to loopback only
        return;
    }
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(colon + 1))));
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        error_ = std::string("connect ") + where + ": " + std::strerror(errno);
        Close();
        return;
    }
    // The socket becomes non-blocking only after connect, which would otherwise return at once
    // with EINPROGRESS and look like a failure.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second Close harmless: the descriptor number may by then belong to another open
        // file.
        fd_ = -1;
    }
}

bool RawClient::Send(const std::vector<uint8_t> &bytes) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        pollfd out{fd_, POLLOUT, 0};
        // A poll that fails or is interrupted early is not the end; only the passed deadline is,
        // so the loop tries the write again until then.
        if (::poll(&out, 1, MillisecondsLeft(deadline)) <= 0 && Clock::now() >= deadline) {
            return false;
        }
    }
    return fd_ >= 0;
}

std::vector<uint8_t> RawClient::Read(size_t count, int ms) {
    std::vector<uint8_t> got;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    uint8_t chunk[4096];
    while (fd_ >= 0 && got.size() < count && Readable(fd_, MillisecondsLeft(deadline))) {
        // Never takes more than was asked for: with count 20 and 15 bytes in hand it reads at most
        // 5, and later bytes stay queued for the next Read.
        const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            break;
        }
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

// Throws away whatever data arrives while waiting, so replies must be read before this is called.
// A client that closed its own end gets false.
bool RawClient::ClosedWithin(int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    uint8_t chunk[256];
    while (fd_ >= 0 && Readable(fd_, MillisecondsLeft(deadline))) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // Zero is an orderly close; a hard error, such as a reset connection, counts as closed
        // too.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
    }
    return false;
}

// --- SimProcess -----------------------------------------------------------------

namespace {

pid_t Spawn(const std::string &program, const std::vector<std::string> &arguments, int *outFd, int *errFd) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of other children, where a stray write end would
    // hold back end of file. The dup2 copies on 1 and 2 do not inherit the flag, so this child
    // keeps them.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A failed spawn still hands both read ends to the caller, who must close them.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    // The parent's write ends are closed next; while they were open, the pipes would never reach
    // end of file and Drain would run to its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    *outFd = out[0];
    *errFd = err[0];
    return pid;
}

// Waits for the child for at most ms; its wait status, -1 if still running,
// -2 if waitpid failed.
int WaitFor(pid_t pid, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        // The child is checked before the clock, so even a wait of 0 ms collects one that has
        // ended. Success also reaps it, and the pid must not be waited for again.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -2;  // not our child (any more): no exit status to give
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads what is left in fd, for at most ms.
std::string Drain(int fd, int ms) {
    std::string text;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    char chunk[4096];
    while (Readable(fd, MillisecondsLeft(deadline))) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// A child ended by a signal and both negative results of WaitFor all give -1.
int ExitCode(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

SimProcess::SimProcess(const std::string &program, const std::vector<std::string> &arguments) {
    pid_ = Spawn(program, arguments, &outFd_, &errFd_);
    if (pid_ <= 0) {
        return;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kProcessDeadlineMs);
    std::string line;
    while (Readable(outFd_, MillisecondsLeft(deadline))) {
        char c = 0;
        // Reads one byte at a time so that nothing past the first newline is taken from the pipe;
        // StdoutLines reads on from there.
        if (::read(outFd_, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            // Set only once the newline is seen, so a program that ends in the middle of a line
            // leaves it empty and ok() false.
            firstLine_ = line;
            break;
        }
        line += c;
    }
}

SimProcess::~SimProcess() { Stop(); }

std::vector<std::string> SimProcess::StdoutLines(size_t count) {
    std::vector<std::string> lines;
    if (firstLine_.empty()) {
        return lines;
    }
    lines.push_back(firstLine_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kProcessDeadlineMs);
    std::string line;
    while (lines.size() < count && Readable(outFd_, MillisecondsLeft(deadline))) {
        char chunk[4096];
        const ssize_t n = ::read(outFd_, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                line += chunk[i];
            } else if (lines.size() < count) {
                // Lines beyond count in the same chunk are dropped, as is an unfinished one, so
                // ask for all the lines needed in one call.
                lines.push_back(line);
                line.clear();
            }
        }
    }
    return lines;
}

std::string SimProcess::Where() const {
    for (const char *prefix : {"listening on ", "pty "}) {
        const std::string p = prefix;
        if (firstLine_.compare(0, p.size(), p) == 0) {
            return firstLine_.substr(p.size());
        }
    }
    return {};
}

int SimProcess::Stop(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
        // Read stderr while it stops (to its end, or until the deadline): a
        // simulator that logs into a full pipe could not finish its last lines.
        if (errFd_ >= 0) {
            err_ += Drain(errFd_, kProcessDeadlineMs);
        }
        int status = WaitFor(pid_, kProcessDeadlineMs);
        // Only -1 means still running. After -2 the pid is no longer our child and may name
        // another process, so it is not killed.
        if (status == -1) {
            ::kill(pid_, SIGKILL);
            status = WaitFor(pid_, 5000);
        }
        exitStatus_ = ExitCode(status);
        // Makes a later Stop, such as the destructor's, send no signal and return the stored
        // status.
        pid_ = -1;
        err_ += Drain(errFd_, 1000);
    }
    for (int *fd : {&outFd_, &errFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    return exitStatus_;
}

bool SimProcess::WaitForLogLineWith(const std::string &text, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    auto found = [&] {
        for (const std::string &line : LogLines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // Looks at the text already captured before reading, so a line that an earlier wait took in is
    // still found.
    while (!found()) {
        char chunk[4096];
        if (errFd_ < 0 || !Readable(errFd_, MillisecondsLeft(deadline))) {
            return false;
        }
        const ssize_t n = ::read(errFd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        err_.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

bool SimProcess::WaitForSettledLog(size_t connections, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The whole of err_ is judged each time, so connections counts from the start of the process,
    // not from the previous call.
    while (!dorvel_test_support::SimLogSettled(err_, connections)) {
        char chunk[4096];
        if (errFd_ < 0 || !Readable(errFd_, MillisecondsLeft(deadline))) {
            return false;
        }
        const ssize_t n = ::read(errFd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        err_.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::vector<std::string> SimProcess::LogLines() const {
    const std::string prefix = "dorvel-printer-sim: ";
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < err_.size()) {
        const size_t end = err_.find('\n', at);
        if (end == std::string::npos) {
            break;  // an unfinished line
        }
        const std::string line = err_.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line.substr(prefix.size()));
        }
        at = end + 1;
    }
    return lines;
}

int RunToEnd(const std::string &program, const std::vector<std::string> &arguments, std::string *err,
             std::string *out) {
    int outFd = -1;
    int errFd = -1;
    const pid_t pid = Spawn(program, arguments, &outFd, &errFd);
    if (pid <= 0) {
        // Still -1 if no pipes could be made; open if only the spawn failed.
        if (outFd >= 0) {
            ::close(outFd);
            ::close(errFd);
        }
        return -1;
    }
    std::string text = Drain(errFd, kProcessDeadlineMs);
    const std::string outText = Drain(outFd, 1000);
    int status = WaitFor(pid, kProcessDeadlineMs);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        // Reaps the killed child so that no zombie is left; its status then yields -1.
        status = WaitFor(pid, 5000);
    }
    ::close(outFd);
    ::close(errFd);
    if (err != nullptr) {
        *err = text;
    }
    if (out != nullptr) {
        *out = outText;
    }
    return ExitCode(status);
}

}  // namespace testhost
}  // namespace dorvel
