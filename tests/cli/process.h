// Running dorvel and dorvel-printer-sim as child processes, with bounded
// waits, for the end-to-end tests.
#ifndef DORVEL_TESTS_CLI_PROCESS_H
#define DORVEL_TESTS_CLI_PROCESS_H

#include <sys/types.h>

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

// Runs program as Run does, but with stderr on a new pseudo-terminal of the
// given columns, in raw mode (bytes pass unchanged); err holds every byte
// the terminal received.
Outcome RunOnTerminal(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &extraEnv, unsigned short columns, int limitMs = 60000);

// A dorvel-printer-sim process: started with args, stopped (SIGTERM, then
// SIGKILL) by the destructor. The first line it prints names its endpoint.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::vector<std::string> &args);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    bool started() const { return !firstLine_.empty(); }
    // "listening on 127.0.0.1:PORT" gives "tcp://127.0.0.1:PORT"; "pty
    // /dev/pts/N" gives "/dev/pts/N".
    std::string PortArgument() const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string firstLine_;
};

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
