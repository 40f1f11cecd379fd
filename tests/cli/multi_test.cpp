// Several printers in one run, each on its own engine and thread, --jobs of
// them at once; one printer on the main thread.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// The network simulator starts with setting 119 at 77 while the built-in one keeps 1, so a swapped
// label would show as a wrong value.
TEST(TwoPrinters, GetLabelsEveryResultWithItsPrinter) {
    SimulatorProcess network({"--set", "119=77"});
    ASSERT_TRUE(network.started());
    TempDir dir;
    const std::string tcp = network.PortArgument();
    const std::string sim = "sim:" + dir.path() + "/state";
    const Outcome outcome = Dorvel({"--port", tcp, "--port", sim, "get", "0", "1"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The results come grouped by printer in the order of the --port options, and the comparison
    // of the whole output leaves no room for the two printers' lines to mix.
    EXPECT_EQ(outcome.out, tcp + ": slot 0  setting 119  value 77\n" + tcp + ": slot 1  setting 120  value 3\n" +
                               sim + ": slot 0  setting 119  value 1\n" + sim + ": slot 1  setting 120  value 3\n");
}

TEST(TwoPrinters, SetReachesBoth) {
    SimulatorProcess network({});
    ASSERT_TRUE(network.started());
    TempDir dir;
    const std::string tcp = network.PortArgument();
    const std::string sim = "sim:" + dir.path() + "/state";
    // The set names the ports in the opposite order to the test above. It must succeed before the
    // read: the second run finds the values in the still running network simulator and in the
    // state file.
    ASSERT_EQ(Dorvel({"--port", sim, "--port", tcp, "set", "3=33"}).exitStatus, 0);
    const Outcome outcome = Dorvel({"--json", "--port", sim, "--port", tcp, "get", "3"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // Slot 3 is setting 119 + 3 = 122. The entry carries no printer name, so the same text has to
    // occur once for each printer.
    const std::string entry = "\"settings\":[{\"slot\":3,\"setting\":122,\"value\":33}]";
    const size_t first = outcome.out.find(entry);
    ASSERT_NE(first, std::string::npos) << outcome.out;
    // Searching from first + 1 skips the match already found; only a second printer's entry can
    // satisfy this.
    EXPECT_NE(outcome.out.find(entry, first + 1), std::string::npos) << outcome.out;
}

TEST(TwoPrinters, RunInParallel) {
    // Each printer answers every value request after 300 ms: 2.4 s for all
    // eight. Run one after the other, the second printer's connection would
    // open only once the first's closed; in parallel both are open at once,
    // which the fleet's log tells whatever the machine's speed.
    TempDir dir;
    const std::string log = dir.path() + "/printers.log";
    // One simulator process plays both printers and writes one log, so the order of its lines is
    // the order of events across the two.
    SimulatorProcess fleet({"--printers", "2", "--reply-delay", "300"}, log);
    ASSERT_TRUE(fleet.started());
    const Outcome outcome = Dorvel({"--port", fleet.PortArgument(0), "--port", fleet.PortArgument(1), "get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_GE(outcome.elapsedMs, 2400.0);
    const std::string printed = SettledLog(log, 2);
    // The inner find gives the first opening, and the search goes on one character later. With no
    // opening at all, npos + 1 wraps to 0 and the search from the start again gives npos, which
    // the assertion below catches.
    const size_t secondOpened = printed.find(" opened\n", printed.find(" opened\n") + 1);
    ASSERT_NE(secondOpened, std::string::npos) << printed;
    EXPECT_LT(secondOpened, printed.find(" closed by the host\n")) << "one printer after the other:\n" << printed;
}

TEST(TwoPrinters, OneFailingPrinterDoesNotHideTheOther) {
    SimulatorProcess silent({"--fault", "no-reply"});
    SimulatorProcess healthy({});
    ASSERT_TRUE(silent.started() && healthy.started());
    const std::string bad = silent.PortArgument();
    const std::string good = healthy.PortArgument();
    // The short timeout bounds the wait for the silent printer. The healthy one is named first
    // here, so the failure comes from the second in the order.
    const Outcome outcome = Dorvel({"--timeout", "300", "--port", good, "--port", bad, "ring", "1", "2"});
    // The read before the ring finds the silent printer out; the other rings.
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    EXPECT_EQ(outcome.out, good + ": ring command sent (first 0x01, second 0x02)\n");
    // rfind with position 0 matches only at the start of the text, so this must be the first thing
    // on stderr, with nothing about the healthy printer before it.
    EXPECT_EQ(outcome.err.rfind("dorvel: " + bad + ": ring command not sent: the read of slot 0 (setting 119) that "
                                "shows whether the printer answers failed: RESULT_NO_REPLY (-64): ",
                                0),
              0U)
        << outcome.err;
    const Outcome get = Dorvel({"--timeout", "300", "--port", good, "--port", bad, "get", "4"});
    EXPECT_EQ(get.exitStatus, 1);
    EXPECT_EQ(get.out, good + ": slot 4  setting 123  value 1\n");
    EXPECT_NE(get.err.find("dorvel: " + bad + ": get slot 4 (setting 123) failed: RESULT_NO_REPLY (-64)"),
              std::string::npos)
        << get.err;
}

TEST(TwoPrinters, GetNamesEachFailedSlotWithItsPrinter) {
    // Only setting 120, which is slot 1, is garbled. Slots 0 and 2 of the same printer must still
    // be read, so one failed slot does not end the printer's turn.
    SimulatorProcess network({"--fault", "garbled", "--fault-setting", "120"});
    ASSERT_TRUE(network.started());
    TempDir dir;
    const std::string tcp = network.PortArgument();
    const std::string sim = "sim:" + dir.path() + "/state";
    const Outcome outcome = Dorvel({"--timeout", "300", "--port", tcp, "--port", sim, "get", "0", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, tcp + ": slot 0  setting 119  value 1\n" + tcp + ": slot 2  setting 121  value 2\n" +
                               sim + ": slot 0  setting 119  value 1\n" + sim + ": slot 1  setting 120  value 3\n" +
                               sim + ": slot 2  setting 121  value 2\n");
    // All of stderr is compared: one line for one failed slot, and none for the simulator that
    // read the same slot well.
    EXPECT_EQ(outcome.err, "dorvel: " + tcp + ": get slot 1 (setting 120) failed: RESULT_BAD_REPLY (-9991): " +
                               "The printer's reply could not be read: check that the line settings (--baud, "
                               "--parity) match the printer's and that the device on this port is the receipt "
                               "printer.\n");
}

TEST(TwoPrinters, ExitStatusIsThatOfTheFirstFailingPrinter) {
    TempDir dir;
    // A state file that cannot be read makes the first printer fail with status 3, while the fault
    // makes the second fail with no reply, which gives 1 in the tests above. Two different
    // statuses show which printer decides.
    WriteFile(dir.path() + "/damaged", "oops\n");
    const Outcome outcome = Dorvel({"--timeout", "200", "--sim-fault", "no-reply", "--port",
                                    "sim:" + dir.path() + "/damaged", "--port", "sim:" + dir.path() + "/fine", "get",
                                    "0"});
    EXPECT_EQ(outcome.exitStatus, 3) << outcome.err;
    // The second printer's own error shows that it ran and failed too, so the 3 was chosen over
    // its status.
    EXPECT_NE(outcome.err.find("RESULT_NO_REPLY"), std::string::npos) << outcome.err;
}

// The threads of process pid, or 0 once it is gone.
int Threads(pid_t pid) {
    // On Linux this directory holds one entry for each thread of the process.
    DIR *tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (tasks == nullptr) {
        return 0;
    }
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        // Thread entries are numbers; the test on the dot leaves out "." and "..", which would
        // otherwise add two.
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

TEST(OnePrinter, RunsOnTheMainThreadWithoutStartingOne) {
    TempDir dir;
    const std::string state = dir.path() + "/state";
    // Two slots, each reply 300 ms late: threads are counted for 0.6 s.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The output is of no interest here, only the exit status and the thread count, so both
        // streams are discarded.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(DORVEL_BINARY, DORVEL_BINARY, "--port", "sim", "--sim-state", state.c_str(), "--sim-reply-delay", "300",
              "get", "0", "1", static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit keeps the child from running the test program's
        // exit handlers, and 127 fails the status check below.
        _exit(127);
    }
    int most = 0;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With WNOHANG, waitpid returns 0 while the child runs; once it has ended, the call reaps it
    // and fills in status.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A child that hangs past 20 s is killed and reaped. Its status then tells of a
            // signal, so WIFEXITED is false and the test fails instead of blocking.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        // A sample taken between fork and exec does no harm: a forked child starts with a single
        // thread, so it counts 1 as well.
        most = std::max(most, Threads(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Exactly 1: more would mean that a thread was started, and 0 that no sample ever saw the
    // process.
    EXPECT_EQ(most, 1);
}

TEST(ManyPrinters, A1024BuiltInSimulatorsInOneRun) {
    TempDir dir;
    std::vector<std::string> args;
    std::string expected;
    for (int i = 0; i < 1024; ++i) {
        const std::string port = "sim:" + dir.path() + "/" + std::to_string(i);
        args.insert(args.end(), {"--port", port});
        expected += port + ": slot 7  setting 126  value 0  verified\n";
    }
    // Under the usual soft limit of 1024 open files: each simulator holds
    // its locked state file for the whole run, so dorvel must raise it.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // An unprivileged process can raise its soft limit no further than the hard one, so a low hard
    // limit leaves the test nothing to show.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2200) {
        GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;
    }
    // After -c and the script, sh takes the next argument as $0 and the rest as "$@". The exec
    // puts dorvel in the shell's place, with the lowered limit kept and its exit status passed
    // straight on.
    std::vector<std::string> set = {"-c", "ulimit -Sn 1024 && exec \"$0\" \"$@\"", DORVEL_BINARY};
    set.insert(set.end(), args.begin(), args.end());
    set.insert(set.end(), {"--timeout", "20000", "set", "7=0"});
    const Outcome outcome = dorvel_cli_test::Run("/bin/sh", set, {}, 60000);
    // Cut to 1000 characters, since a common failure could print a line for each of the 1024
    // printers.
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err.substr(0, 1000);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
    // The last printer's state file must hold the new value, so the set is checked beyond what
    // dorvel printed. A fresh simulator has 10 there, as the next test shows, so 0 can only come
    // from the set.
    EXPECT_NE(ReadFile(dir.path() + "/1023").find("\n126 0\n"), std::string::npos);

}

// More built-in simulators than the pool of port functions has slots: no
// more than --jobs are open at once, and each gives its slot back as it
// closes.
TEST(ManyPrinters, MoreSimulatorsThanThePoolHasSlotsRunInTurn) {
    TempDir dir;
    std::vector<std::string> args = {"--jobs", "64"};
    std::string expected;
    // The <= gives one printer more than there are slots: if closing gave none back, the last one
    // would find the pool used up.
    for (int i = 0; i <= DORVEL_PORT_POOL_SLOTS; ++i) {
        const std::string port = "sim:" + dir.path() + "/" + std::to_string(i);
        args.insert(args.end(), {"--port", port});
        expected += port + ": slot 7  setting 126  value 10\n";
    }
    args.insert(args.end(), {"get", "7"});
    const Outcome outcome = dorvel_cli_test::Run(DORVEL_BINARY, args, {}, 120000);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err.substr(0, 1000);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
}

// The printers that run at the same time, as -v shows them: a printer runs
// from its "opened" line to the line of its last library call. Returns the
// most that ran at once, and the order in which they opened.
size_t MostAtOnce(const std::string &err, const std::vector<std::string> &ports, std::vector<size_t> &opened) {
    std::vector<int> calls(ports.size(), 0);
    size_t running = 0;
    size_t most = 0;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        for (size_t i = 0; i < ports.size(); ++i) {
            // The ": " after the port keeps one name from matching a longer one that begins with
            // it, such as .../1 and .../10.
            const std::string lead = "dorvel: " + ports[i] + ": ";
            if (line.rfind(lead, 0) != 0) {
                continue;
            }
            if (line.find("opened the built-in simulated printer", lead.size()) != std::string::npos) {
                opened.push_back(i);
                most = std::max(most, ++running);
            } else if (line.find("GetBuzzerSetting", lead.size()) != std::string::npos && ++calls[i] == 2) {
                // The callers read two slots, so a printer's second GetBuzzerSetting line is its
                // last. For example, 0 opens, 1 opens, 0 ends, 2 opens gives running 1, 2, 1, 2
                // and a most of 2.
                --running;
            }
        }
    }
    return most;
}

struct JobsCase {
    // Kept as text because it goes to --jobs as written, which lets a case use hexadecimal.
    const char *jobs;
    size_t printers;
    size_t mostAtOnce;
};

class Jobs : public ::testing::TestWithParam<JobsCase> {};

TEST_P(Jobs, RunAtMostThatManyAtOnceInTheOrderGivenAndPrintInIt) {
    // Two slots, each reply 150 ms late: a printer runs 300 ms or more, long
    // enough for the printers that run together to be seen together.
    const JobsCase &c = GetParam();
    TempDir dir;
    std::vector<std::string> ports;
    std::vector<std::string> args = {"-v", "--jobs", c.jobs, "--sim-reply-delay", "150"};
    std::string expected;
    for (size_t i = 0; i < c.printers; ++i) {
        ports.push_back("sim:" + dir.path() + "/" + std::to_string(i));
        args.insert(args.end(), {"--port", ports.back()});
        expected += ports.back() + ": slot 0  setting 119  value 1\n" + ports.back() + ": slot 1  setting 120  value 3\n";
    }
    args.insert(args.end(), {"get", "0", "1"});
    const Outcome outcome = dorvel_cli_test::Run(DORVEL_BINARY, args, {}, 60000);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, expected);
    std::vector<size_t> opened;
    EXPECT_EQ(MostAtOnce(outcome.err, ports, opened), c.mostAtOnce) << outcome.err;
    // Stops here if a printer's opening was missed or counted twice, before opened is indexed
    // below.
    ASSERT_EQ(opened.size(), c.printers) << outcome.err;
    // Only with one job at a time is the order of the openings fixed; printers that run together
    // may log theirs in either order.
    if (c.mostAtOnce == 1) {
        for (size_t i = 0; i < c.printers; ++i) {
            EXPECT_EQ(opened[i], i) << outcome.err;
        }
    }
}

// In the last case 0x8 allows eight at once but only three printers are given, so three is the
// most that can be seen.
INSTANTIATE_TEST_SUITE_P(Sizes, Jobs,
                         ::testing::Values(JobsCase{"1", 3, 1}, JobsCase{"2", 4, 2}, JobsCase{"0x8", 3, 3}),
                         [](const ::testing::TestParamInfo<JobsCase> &param) {
                             return std::to_string(param.param.printers) + "PrintersAtMost" +
                                    std::to_string(param.param.mostAtOnce) + "AtOnce";
                         });

TEST(Jobs, OutsideItsRangeIsRefusedBeforeAnyPortIsOpened) {
    TempDir dir;
    const std::string port = "sim:" + dir.path() + "/state";
    const std::string most = std::to_string(DORVEL_PORT_POOL_SLOTS);
    // 0 and one more than the pool's slots lie just outside the range on either side; the others
    // are a negative number, a word and an empty argument.
    for (const std::string &jobs : {std::string("0"), std::to_string(DORVEL_PORT_POOL_SLOTS + 1), std::string("-1"),
                                    std::string("many"), std::string()}) {
        const Outcome refused = Dorvel({"--jobs", jobs, "--port", port, "set", "0=7"});
        EXPECT_EQ(refused.exitStatus, 2) << jobs;
        EXPECT_EQ(refused.err, "dorvel: --jobs: '" + jobs + "' is not a number from 1 to " + most +
                                   " (decimal, or hexadecimal after 0x) (see dorvel --help)\n")
            << jobs;
        EXPECT_EQ(refused.out, "");
        // A set that got as far as the simulator would leave its state file behind, so its absence
        // shows that the refusal came first.
        EXPECT_FALSE(FileExists(dir.path() + "/state")) << jobs;
    }
}

}  // namespace
}  // namespace dorvel_cli_test
