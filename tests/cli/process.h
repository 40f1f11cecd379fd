// Running dorvel and dorvel-printer-sim as child processes, with bounded
// waits, for the end-to-end tests.
#ifndef DORVEL_TESTS_CLI_PROCESS_H
#define DORVEL_TESTS_CLI_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace dorvel_cli_test {

struct Outcome {
    int exitStatus = -1;   // -1 when the process had to be killed
    std::string out;
    std::string err;
    double elapsedMs = 0;
    pid_t pid = -1;        // the process's id (gone once Run returns)
};

// Runs program with args; kills it after limitMs. extraEnv: NAME=VALUE.
Outcome Run(const std::string &program, const std::vector<std::string> &args,
            const std::vector<std::string> &extraEnv = {}, int limitMs = 20000);

// Signals sent to a running program: once its stderr holds `after`, wait
// delayMs, send each signal, gapMs apart.
struct Signals {
    std::string after;
    int delayMs = 0;
    std::vector<int> numbers;
    int gapMs = 0;
};

// Runs program as Run does and signals it as asked. exitStatus is -1 when
// the program died of a signal or had to be killed.
Outcome RunSignalled(const std::string &program, const std::vector<std::string> &args, const Signals &signals,
                     int limitMs = 20000);

// Runs program with its stdout on stdoutFd (closed here); stderr is
// collected.
Outcome RunWithStdout(const std::string &program, const std::vector<std::string> &args, int stdoutFd,
                      int limitMs = 20000);

// Runs program as Run does, but with stderr on a new pseudo-terminal of the
// given columns, in raw mode (bytes pass unchanged); err holds every byte
// the terminal received.
Outcome RunOnTerminal(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &extraEnv, unsigned short columns, int limitMs = 60000);

// Starts program with args, its stdout on outPipe[1] and stderr on
// errPipe[1] (null: /dev/null), with the test's isolated environment and
// extraEnv; returns its id.
pid_t SpawnChild(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &extraEnv, int outPipe[2], int errPipe[2]);

// Its exit status once it ends, at most limitMs later (then it is killed:
// -1); -1 too when it died of a signal.
int WaitChild(pid_t pid, int limitMs);

// What fd gives until it has given `lines` lines, or closes, or limitMs
// passes (a deadline against a hang).
std::string ReadLines(int fd, size_t lines, int limitMs);

// A dorvel-printer-sim process: started with args, stopped (SIGTERM, then
// SIGKILL) by the destructor. The lines it prints first name its printers'
// endpoints, one line each (--printers N gives N).
class SimulatorProcess {
public:
    // logPath: where its log (stderr) goes; empty: no log (--quiet).
    explicit SimulatorProcess(const std::vector<std::string> &args, const std::string &logPath = "");
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    bool started() const { return !lines_.empty(); }
    // The printer's port for dorvel: "listening on 127.0.0.1:PORT" gives
    // "tcp://127.0.0.1:PORT"; "pty /dev/pts/N" gives "/dev/pts/N".
    std::string PortArgument(size_t printer = 0) const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::vector<std::string> lines_;
};

// The simulator's log at path once at least `connections` connections are
// logged opened and each is logged closed (tests/simulator/sim_log.h), read
// again every few milliseconds for at most limitMs, a deadline against a
// hang; past it, the log as it is then, for the test's checks to show.
std::string SettledLog(const std::string &path, size_t connections = 1, int limitMs = 60000);

// A temporary directory, removed with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);
bool FileExists(const std::string &path);

}  // namespace dorvel_cli_test

#endif
