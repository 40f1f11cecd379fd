// dorvel's stdout that cannot be written: a full disk is exit 5 with one
// message; a closed pipe is exit 5 without one.
#include <fcntl.h>
#include <unistd.h>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// Runs the dorvel binary with a stdout that refuses every write and checks the exit status and
// stderr. The fixture builds command lines for the simulated port, with the state file in a
// temporary directory of the test's own, and opens the two kinds of failing descriptor. Each test
// hands one of these to RunWithStdout.
class Output : public ::testing::Test {
protected:
    std::vector<std::string> Sim(std::vector<std::string> args) const {
        // The port options go in front of the command: {"get"} becomes --port sim --sim-state FILE
        // get.
        args.insert(args.begin(), {"--port", "sim", "--sim-state", dir.path() + "/state"});
        return args;
    }
    static int Full() { return open("/dev/full", O_WRONLY | O_CLOEXEC); }
    // The write end of a pipe whose reader has gone.
    static int Closed() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return -1;
        }
        // With no reader left, a write fails with EPIPE and raises SIGPIPE, which by default ends
        // the process.
        close(ends[0]);
        return ends[1];
    }
    TempDir dir;
};

const char *const kFull = "dorvel: cannot write the output to stdout: No space left on device\n";

TEST_F(Output, FullDiskIsExitFiveWithOneMessage) {
    const int full = Full();
    ASSERT_GE(full, 0);
    const Outcome outcome = RunWithStdout(DORVEL_BINARY, Sim({"get"}), full);
    EXPECT_EQ(outcome.exitStatus, 5);
    EXPECT_EQ(outcome.err, kFull);
}

TEST_F(Output, FullDiskWithJsonAndHelpToo) {
    const Outcome json = RunWithStdout(DORVEL_BINARY, Sim({"--json", "set", "0=4"}), Full());
    EXPECT_EQ(json.exitStatus, 5);
    EXPECT_EQ(json.err, kFull);
    // The newlines on both sides make this a whole line, so a value such as 40 would not match.
    EXPECT_NE(ReadFile(dir.path() + "/state").find("\n119 4\n"), std::string::npos) << "the set itself was done";
    const Outcome help = RunWithStdout(DORVEL_BINARY, {"--help"}, Full());
    EXPECT_EQ(help.exitStatus, 5);
}

TEST_F(Output, AFailureKeepsItsOwnStatus) {
    const Outcome outcome =
        RunWithStdout(DORVEL_BINARY,
                      Sim({"--timeout", "200", "--sim-fault", "no-reply", "--sim-fault-setting", "120", "get", "0", "1"}),
                      Full());
    EXPECT_EQ(outcome.exitStatus, 1);
    // Searched for, not compared whole, because the failed get may have its own words on stderr.
    // The command's status 1 wins over the 5 of the lost output.
    EXPECT_NE(outcome.err.find(kFull), std::string::npos) << outcome.err;
}

TEST_F(Output, ClosedPipeIsExitFiveQuietly) {
    const int closed = Closed();
    ASSERT_GE(closed, 0);
    const Outcome outcome = RunWithStdout(DORVEL_BINARY, Sim({"get"}), closed);
    EXPECT_EQ(outcome.exitStatus, 5) << "a closed pipe is an error, not a signal that kills";
    EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace dorvel_cli_test
