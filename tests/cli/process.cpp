/*
 * Starts programs with fork and execve, gathers what they write through pipes or a
 * pseudo-terminal, and kills those that outlast their limit. The Run functions differ mainly in
 * the descriptors they set up: each hands the write ends to Spawn, closes its own copies, and
 * passes the read ends to Collect, which closes them and reaps the child. Closing those copies is
 * what lets a read reach the end of the stream once the child is gone. SimulatorProcess instead
 * keeps its child from constructor to destructor and learns the endpoints from its first lines of
 * output.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../simulator/sim_log.h"

extern char **environ;

namespace dorvel_cli_test {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Uses index 1 of each pair and no other, so a caller with a ready descriptor can pass {-1, fd}.
// Returns what fork returned; a program that cannot be executed shows up later as exit status 127.
pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &givenEnv,
            int outPipe[2], int errPipe[2]) {
    // No child reads the configuration file of the user running the tests,
    // nor the machine's: their default places are folders that are not
    // there, and DORVEL_CONFIG and DORVEL_PORT are empty (taken as not set),
    // unless the test gives them.
    std::vector<std::string> extraEnv;
    for (const std::string &isolated : {std::string("XDG_CONFIG_HOME=") + DORVEL_TEST_CONFIG_HOME,
                                        std::string("XDG_CONFIG_DIRS=") + DORVEL_TEST_CONFIG_HOME + "/system",
                                        std::string("DORVEL_CONFIG="), std::string("DORVEL_PORT=")}) {
        // The '=' is kept in the name so that a prefix match compares whole names: "DORVEL_PORT="
        // does not match "DORVEL_PORT_X=1".
        const std::string name = isolated.substr(0, isolated.find('=') + 1);
        bool given = false;
        for (const std::string &extra : givenEnv) {
            given = given || extra.rfind(name, 0) == 0;
        }
        if (!given) {
            extraEnv.push_back(isolated);
        }
    }
    extraEnv.insert(extraEnv.end(), givenEnv.begin(), givenEnv.end());
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;  // extraEnv has the last word
        for (const std::string &extra : extraEnv) {
            replaced = replaced || extra.rfind(name, 0) == 0;
        }
        // An inherited entry is dropped rather than overridden by a later one: with a name present
        // twice, getenv commonly finds the first, which would be the inherited value.
        if (!replaced) {
            env.push_back(inherited);
        }
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so they survive execve
        // although the pipes were opened with it.
        dup2(outPipe[1], STDOUT_FILENO);
        if (errPipe != nullptr) {
            dup2(errPipe[1], STDERR_FILENO);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
        }
        // A child that reads its stdin gets the end of file at once instead of waiting on the
        // terminal of whoever runs the tests.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        // execve finds the end of both arrays by a null pointer. The pointers refer to strings
        // owned by program, args and env, which stay untouched until the exec.
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (std::string &entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // Close every other descriptor the test process holds.
        for (int fd = 3; fd < 1024; ++fd) {
            // A write end kept here from another run would hold that run's stream open after its
            // own child has ended.
            close(fd);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached when execve failed. _exit skips the exit handlers and the buffered output copied
        // from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    return pid;
}

// Looks every 2 ms without blocking, at least once even when limitMs is 0. A child past its limit
// is killed and then waited for without a limit, so that no zombie is left.
int WaitBounded(pid_t pid, int limitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (MsLeft(deadline) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
}

}  // namespace

pid_t SpawnChild(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &extraEnv, int outPipe[2], int errPipe[2]) {
    return Spawn(program, args, extraEnv, outPipe, errPipe);
}

int WaitChild(pid_t pid, int limitMs) { return WaitBounded(pid, limitMs); }

// May return more than was asked, since each read takes up to 256 bytes, and may end in a partial
// line. The descriptor stays open and remains the caller's.
std::string ReadLines(int fd, size_t lines, int limitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::string text;
    auto count = [&] { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); };
    while (count() < lines && MsLeft(deadline) > 0) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, MsLeft(deadline)) <= 0) {
            // A timeout and a poll interrupted by a signal both land here; the loop condition
            // decides whether time is left.
            continue;
        }
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

namespace {

// Collects the child's stdout (when outFd >= 0) and stderr until both close
// or the limit passes; sends the signals asked once stderr holds their
// trigger.
Outcome Collect(pid_t pid, int outFd, int errFd, const Signals *signals, Clock::time_point start, int limitMs) {
    Outcome outcome;
    // Counted from start, which the callers take before the fork, so the time to start the child
    // is part of the limit.
    const Clock::time_point deadline = start + std::chrono::milliseconds(limitMs);
    // poll skips entries with a negative descriptor. That covers a stdout that is not collected,
    // and below it takes a finished stream out of the set.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = outFd >= 0 ? 2 : 1;
    size_t nextSignal = 0;
    // The maximum stands for "trigger not seen yet".
    Clock::time_point signalAt = Clock::time_point::max();
    while (open > 0 && MsLeft(deadline) > 0) {
        if (signals != nullptr && nextSignal < signals->numbers.size()) {
            // The whole text so far is searched, so a trigger split over two reads is still found.
            // With delayMs 50, gapMs 10 and two signals, they go out about 50 and 60 ms after the
            // trigger is seen.
            if (signalAt == Clock::time_point::max() && outcome.err.find(signals->after) != std::string::npos) {
                signalAt = Clock::now() + std::chrono::milliseconds(signals->delayMs);
            }
            if (Clock::now() >= signalAt) {
                kill(pid, signals->numbers[nextSignal++]);
                signalAt = Clock::now() + std::chrono::milliseconds(signals->gapMs);
            }
        }
        // While a signal is due, look every millisecond.
        const bool due = signals != nullptr && nextSignal < signals->numbers.size();
        // Without the short timeout a silent child would keep poll asleep until the deadline and
        // the signals would not be sent on time.
        if (poll(fds, 2, due ? std::min(1, MsLeft(deadline)) : MsLeft(deadline)) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup can arrive while data is still buffered, so it leads to a read too; the
            // stream is over when the read gives nothing more.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[65536];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(got));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // Streams are left here when the deadline passed. They are closed before the wait, so a child
    // blocked on a full pipe fails its write instead of staying stuck.
    for (pollfd &entry : fds) {
        if (entry.fd >= 0) {
            close(entry.fd);
        }
    }
    // The extra 100 ms let a child that closed its streams close to the deadline still exit by
    // itself and report its status.
    outcome.exitStatus = WaitBounded(pid, MsLeft(deadline) + 100);
    outcome.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    outcome.pid = pid;
    return outcome;
}

Outcome RunWith(const std::string &program, const std::vector<std::string> &args,
                const std::vector<std::string> &extraEnv, const Signals *signals, int limitMs) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return Outcome{};
    }
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(program, args, extraEnv, outPipe, errPipe);
    close(outPipe[1]);
    close(errPipe[1]);
    return Collect(pid, outPipe[0], errPipe[0], signals, start, limitMs);
}

}  // namespace

Outcome Run(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
            int limitMs) {
    return RunWith(program, args, extraEnv, nullptr, limitMs);
}

Outcome RunSignalled(const std::string &program, const std::vector<std::string> &args, const Signals &signals,
                     int limitMs) {
    return RunWith(program, args, {}, &signals, limitMs);
}

Outcome RunOnTerminal(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &extraEnv, unsigned short columns, int limitMs) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        return Outcome{};
    }
    termios mode{};
    tcgetattr(slave, &mode);
    // Without raw mode the terminal would turn each \n into \r\n, and tests that split the output
    // at \r would see redraws that the program did not make.
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    // openpty takes no close-on-exec flag, unlike pipe2, so it is set afterwards.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(master);
        close(slave);
        return Outcome{};
    }
    int errPipe[2] = {-1, slave};  // the child's stderr is the terminal
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(program, args, extraEnv, outPipe, errPipe);
    close(outPipe[1]);
    close(slave);
    // The terminal reads EIO once no process holds it: the end, as for a pipe.
    return Collect(pid, outPipe[0], master, nullptr, start, limitMs);
}

Outcome RunWithStdout(const std::string &program, const std::vector<std::string> &args, int stdoutFd, int limitMs) {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return Outcome{};
    }
    // With no read end, Collect gets -1 for stdout, waits for stderr alone and leaves out empty.
    int outPipe[2] = {-1, stdoutFd};
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(program, args, {}, outPipe, errPipe);
    close(stdoutFd);
    close(errPipe[1]);
    return Collect(pid, -1, errPipe[0], nullptr, start, limitMs);
}

// Blocks until the endpoint lines are there, the output closes or 30 seconds pass; started() then
// tells which.
SimulatorProcess::SimulatorProcess(const std::vector<std::string> &args, const std::string &logPath) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> all;
    int errPipe[2] = {-1, -1};
    if (logPath.empty()) {
        all.emplace_back("--quiet");
    } else {
        // Appending keeps the lines of an earlier simulator that logged to the same path.
        errPipe[1] = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    all.insert(all.end(), args.begin(), args.end());
    // A fleet (--printers N) prints one line per printer.
    size_t printers = 1;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--printers") {
            printers = std::stoul(args[i + 1]);
        }
    }
    pid_ = Spawn(DORVEL_SIM_BINARY, all, {}, outPipe, errPipe[1] >= 0 ? errPipe : nullptr);
    close(outPipe[1]);
    if (errPipe[1] >= 0) {
        close(errPipe[1]);
    }
    // Kept open for the life of the object: with the read end closed, a later write by the
    // simulator to its stdout would fail.
    outFd_ = outPipe[0];
    const std::string text = ReadLines(outFd_, printers, 30000);
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string::npos && lines_.size() < printers;
         at = end + 1, end = text.find('\n', at)) {
        lines_.push_back(text.substr(at, end - at));
    }
    // All or nothing: a fleet of 3 that printed 2 full lines counts as not started. The destructor
    // still stops the process.
    if (lines_.size() != printers) {
        lines_.clear();  // not started
    }
}

SimulatorProcess::~SimulatorProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // The pipe is closed after this wait, so the simulator can still write while it shuts
        // down.
        WaitBounded(pid_, 30000);
    }
    if (outFd_ >= 0) {
        close(outFd_);
    }
}

std::string SimulatorProcess::PortArgument(size_t printer) const {
    // Also the case of a simulator that did not start, as it has no lines.
    if (printer >= lines_.size()) {
        return "";
    }
    const std::string &line = lines_[printer];
    const std::string listening = "listening on ";
    if (line.rfind(listening, 0) == 0) {
        return "tcp://" + line.substr(listening.size());
    }
    const std::string pty = "pty ";
    if (line.rfind(pty, 0) == 0) {
        return line.substr(pty.size());
    }
    return line;
}

std::string SettledLog(const std::string &path, size_t connections, int limitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // A log that does not exist yet reads as empty text, so the wait may begin before the
    // simulator has created it.
    std::string log = ReadFile(path);
    while (!dorvel_test_support::SimLogSettled(log, connections) && MsLeft(deadline) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        log = ReadFile(path);
    }
    return log;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvel-cli-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. On failure
    // path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        // The overload with an error code does not throw for file system errors, which would end
        // the test program if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so a
// child started next sees the whole text.
void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// True for directories too, and false for a symbolic link whose target is gone.
bool FileExists(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

}  // namespace dorvel_cli_test
