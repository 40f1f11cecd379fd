// dorvel against its built-in simulated printer, with a temporary state file.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

class BuiltInSimulator : public ::testing::Test {
protected:
    std::string State() const { return dir.path() + "/state"; }
    Outcome Sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--sim-state", State()});
        return Dorvel(args);
    }
    TempDir dir;
};

TEST_F(BuiltInSimulator, GetReadsAllEightFactoryValuesWithoutStateFile) {
    const Outcome outcome = Sim({"get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetText(FactoryValues()));
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(FileExists(State())) << "a read changes nothing and writes no state";
}

TEST_F(BuiltInSimulator, GetReadsTheNamedSlotsOnly) {
    const Outcome outcome = Sim({"get", "7", "2"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "slot 2  setting 121  value 2\nslot 7  setting 126  value 10\n");
}

TEST_F(BuiltInSimulator, SetThenGetInTheNextRunShowsTheNewValues) {
    const Outcome set = Sim({"set", "0=7", "5=0xFFFF", "3=0"});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out,
              "slot 0  setting 119  set to 7\nslot 3  setting 122  set to 0\nslot 5  setting 124  set to 65535\n");
    EXPECT_EQ(ReadFile(State()),
              "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n"
              "119 7\n120 3\n121 2\n122 0\n123 1\n124 65535\n125 4\n126 10\n");
    const Outcome get = Sim({"get"});
    EXPECT_EQ(get.exitStatus, 0) << get.err;
    EXPECT_EQ(get.out, GetText({7, 3, 2, 0, 1, 65535, 4, 10}));
}

TEST_F(BuiltInSimulator, StateFileIsReadWithCommentsAndBlankLines) {
    WriteFile(State(), "# hand-written\n\n120 42   # slot 1\n126 0x10\n");
    EXPECT_EQ(Sim({"get", "1"}).exitStatus, 3) << "0x10 is not a decimal value of the state file";
    WriteFile(State(), "# hand-written\n\n120 42   # slot 1\n  126 16\n");
    const Outcome outcome = Sim({"get", "1", "7"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "slot 1  setting 120  value 42\nslot 7  setting 126  value 16\n");
}

TEST_F(BuiltInSimulator, DamagedStateFileIsRefusedWithItsLine) {
    WriteFile(State(), "119 1\n120 70000\n");
    const Outcome outcome = Sim({"get"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("is damaged at line 2"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(BuiltInSimulator, DefaultStateFileLivesUnderXdgStateHome) {
    ASSERT_EQ(Dorvel({"set", "4=99"}, {"XDG_STATE_HOME=" + dir.path()}).exitStatus, 0);
    EXPECT_NE(ReadFile(dir.path() + "/dorvel/sim-state").find("\n123 99\n"), std::string::npos);
    const Outcome get = Dorvel({"get", "4"}, {"XDG_STATE_HOME=" + dir.path()});
    EXPECT_EQ(get.out, "slot 4  setting 123  value 99\n");
}

TEST_F(BuiltInSimulator, RingSoundsTheBuzzerWithBothBytes) {
    const Outcome outcome = Sim({"ring", "1", "0xff"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "buzzer rang (first 0x01, second 0xFF)\n");
}

TEST_F(BuiltInSimulator, JsonOutputOfGetSetAndRing) {
    const Outcome set = Sim({"--json", "set", "1=300"});
    EXPECT_EQ(set.exitStatus, 0);
    EXPECT_NE(set.out.find("\"written\":[{\"slot\":1,\"setting\":120,\"value\":300}]"), std::string::npos)
        << set.out;
    const Outcome get = Sim({"get", "1", "6", "--json"});
    EXPECT_EQ(get.exitStatus, 0);
    EXPECT_EQ(get.out.rfind("{\"command\":\"get\",\"exit_status\":0,\"printers\":[{\"port\":\"sim\",\"ok\":true,"
                            "\"exit_status\":0,\"code\":1,\"result\":\"RESULT_OK\",\"elapsed_ms\":",
                            0),
              0U)
        << get.out;
    EXPECT_NE(get.out.find(",\"settings\":[{\"slot\":1,\"setting\":120,\"value\":300},"
                           "{\"slot\":6,\"setting\":125,\"value\":4}],\"failed\":[]}]}\n"),
              std::string::npos)
        << get.out;
    const Outcome ring = Sim({"--json", "ring", "0", "255"});
    EXPECT_NE(ring.out.find("\"ring\":{\"first\":0,\"second\":255}"), std::string::npos) << ring.out;
}

// A fault of the simulated printer, what dorvel must end with, and whether
// the state file may change.
struct FaultCase {
    const char *name;
    std::vector<std::string> args;
    int exitStatus;
    const char *result;
};

void PrintTo(const FaultCase &value, std::ostream *out) { *out << value.name; }


class BuiltInSimulatorFault : public BuiltInSimulator, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BuiltInSimulatorFault, EndsWithTheResultAndAHintAndKeepsTheState) {
    WriteFile(State(), "119 8\n");
    std::vector<std::string> args = {"--timeout", "320"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome outcome = Sim(args);
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
    EXPECT_NE(outcome.err.find(GetParam().result), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(": "), std::string::npos);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadFile(State()), "119 8\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BuiltInSimulatorFault,
    ::testing::Values(
        FaultCase{"GetNoReply", {"--sim-fault", "no-reply", "get", "0"}, 1,
                  "sim: get slot 0 (setting 119) failed: RESULT_NO_REPLY (-64): The printer sent nothing back"},
        FaultCase{"SetNoReply", {"--sim-fault", "no-reply", "set", "0=5"}, 1, "RESULT_NO_REPLY (-64)"},
        FaultCase{"GetOtherSetting", {"--sim-fault", "other-setting", "get"}, 1,
                  "RESULT_COMMUNICATION_ERROR (-50): The printer answered, but not as expected"},
        FaultCase{"GetGarbled", {"--sim-fault", "garbled", "get", "3"}, 1, "RESULT_BAD_REPLY (-9991)"},
        FaultCase{"RingBusyPort", {"--sim-fault", "busy", "ring", "1", "2"}, 1,
                  "RESULT_COMMUNICATION_ERROR (-50)"}),
    [](const ::testing::TestParamInfo<FaultCase> &param) { return std::string(param.param.name); });

// One slot of a get fails (the fault narrowed to setting 122, slot 3): the
// other seven are read and printed, the failed one is named on stderr.
struct SlotFaultCase {
    const char *name;
    const char *fault;
    const char *failure;
};

void PrintTo(const SlotFaultCase &value, std::ostream *out) { *out << value.name; }

class BuiltInSimulatorSlotFault : public BuiltInSimulator, public ::testing::WithParamInterface<SlotFaultCase> {};

TEST_P(BuiltInSimulatorSlotFault, GetPrintsTheOtherSlotsAndNamesTheFailedOne) {
    const Outcome outcome =
        Sim({"--timeout", "300", "--sim-fault", GetParam().fault, "--sim-fault-setting", "122", "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string all = GetText(FactoryValues());
    const size_t slot3 = all.find("slot 3");
    const size_t slot4 = all.find("slot 4");
    EXPECT_EQ(outcome.out, all.substr(0, slot3) + all.substr(slot4));
    EXPECT_EQ(outcome.err, std::string("dorvel: sim: get slot 3 (setting 122) failed: ") + GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BuiltInSimulatorSlotFault,
    ::testing::Values(
        SlotFaultCase{"OtherSetting", "other-setting",
                      "RESULT_COMMUNICATION_ERROR (-50): The printer answered, but not as expected (no "
                      "acknowledgement of its setting mode, a reply for another setting, or a port that stayed "
                      "busy): make sure no other program uses the printer, switch it off and on to leave its "
                      "setting mode, and try again.\n"},
        SlotFaultCase{"NoReply", "no-reply",
                      "RESULT_NO_REPLY (-64): The printer sent nothing back: check that it is switched on, online "
                      "and connected to this port, that the line settings (--baud, --parity, --flow) match the "
                      "printer's, and try a longer --timeout.\n"},
        SlotFaultCase{"Garbled", "garbled",
                      "RESULT_BAD_REPLY (-9991): The printer's reply could not be read: check that the line "
                      "settings (--baud, --parity) match the printer's and that the device on this port is the "
                      "receipt printer.\n"}),
    [](const ::testing::TestParamInfo<SlotFaultCase> &param) { return std::string(param.param.name); });

TEST_F(BuiltInSimulator, JsonListsTheSlotsReadAndTheFailedOnes) {
    const Outcome outcome =
        Sim({"--json", "--sim-fault", "other-setting", "--sim-fault-setting", "120", "get", "0", "1", "7"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string hint = "The printer answered, but not as expected (no acknowledgement of its setting mode, a "
                             "reply for another setting, or a port that stayed busy): make sure no other program "
                             "uses the printer, switch it off and on to leave its setting mode, and try again.";
    EXPECT_EQ(outcome.out.rfind("{\"command\":\"get\",\"exit_status\":1,\"printers\":[{\"port\":\"sim\","
                                "\"ok\":false,\"exit_status\":1,\"code\":-50,\"result\":"
                                "\"RESULT_COMMUNICATION_ERROR\",\"elapsed_ms\":",
                                0),
              0U)
        << outcome.out;
    EXPECT_NE(outcome.out.find(",\"message\":\"RESULT_COMMUNICATION_ERROR (-50): " + hint +
                               "\",\"settings\":[{\"slot\":0,\"setting\":119,\"value\":1},"
                               "{\"slot\":7,\"setting\":126,\"value\":10}],"
                               "\"failed\":[{\"slot\":1,\"setting\":120,\"code\":-50,"
                               "\"result\":\"RESULT_COMMUNICATION_ERROR\",\"message\":"
                               "\"RESULT_COMMUNICATION_ERROR (-50): " +
                               hint + "\"}]}]}\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.err, "dorvel: sim: get slot 1 (setting 120) failed: RESULT_COMMUNICATION_ERROR (-50): " +
                               hint + "\n");
}

TEST_F(BuiltInSimulator, ElapsedTimeCoversEverySlotOfAGet) {
    // Each reply comes 150 ms after its request: three slots take 450 ms.
    const Outcome outcome = Sim({"--json", "--sim-reply-delay", "150", "get", "0", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::smatch match = [&] {
        std::smatch found;
        std::regex_search(outcome.out, found, std::regex(R"("elapsed_ms":([0-9.]+))"));
        return found;
    }();
    ASSERT_EQ(match.size(), 2U) << outcome.out;
    EXPECT_GE(std::stod(match[1].str()), 450.0) << outcome.out;
}

TEST_F(BuiltInSimulator, NoReplyEndsWithinTheTimeout) {
    const Outcome outcome = Sim({"--timeout", "400", "--sim-fault", "no-reply", "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_LT(outcome.elapsedMs, 3000.0);
}

TEST_F(BuiltInSimulator, ReplyHandedOverInPiecesIsGatheredIntoOne) {
    const Outcome outcome = Sim({"--sim-split-reply", "3", "get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetText(FactoryValues()));
}

struct ProgressCase;
void PrintTo(const ProgressCase &value, std::ostream *out);
struct ProgressCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<int> percents;
};

void PrintTo(const ProgressCase &value, std::ostream *out) { *out << value.name; }

class BuiltInSimulatorProgress : public BuiltInSimulator, public ::testing::WithParamInterface<ProgressCase> {};

// The bar is redrawn at most every 50 ms, so it shows some of the
// library's reports: always the first, then those that come 50 ms after the
// last one drawn, and the end.
TEST_P(BuiltInSimulatorProgress, BarShowsTheLibrarysReportsFromTheFirstToTheEnd) {
    std::vector<std::string> args = {"--progress", "always"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome outcome = Sim(args);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::vector<int> drawn = ProgressPercents(outcome.err);
    const std::vector<int> &reports = GetParam().percents;
    ASSERT_GE(drawn.size(), 2U) << outcome.err;
    EXPECT_EQ(drawn.front(), reports.front());
    EXPECT_EQ(drawn.back(), 100);
    // Each drawn value is one of the reports, in their order.
    size_t at = 0;
    for (const int percent : drawn) {
        while (at < reports.size() && reports[at] != percent) {
            ++at;
        }
        EXPECT_LT(at, reports.size()) << percent << " is no report, or out of order: " << outcome.err;
    }
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - 4), "\r\033[K") << "the bar is wiped at the end";
}

// A get reads slot by slot with one library call each; the bar maps each
// call's 0..100 onto that slot's share and skips the 0 that opens every call
// after the first (the point the previous call's 100 drew). The reports:
INSTANTIATE_TEST_SUITE_P(Operations, BuiltInSimulatorProgress,
                         ::testing::Values(ProgressCase{"Get", {"get", "3"}, {0, 12, 25, 37, 50, 62, 75, 87, 100}},
                                           // Two slots, one library call each, each filling half the bar.
                                           ProgressCase{"GetTwoSlots",
                                                        {"get", "1", "6"},
                                                        {0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93,
                                                         100}},
                                           ProgressCase{"GetAllEight",
                                                        {"get"},
                                                        {0,  1,  3,  4,  6,  7,  9,  10, 12, 14, 15, 17, 18,
                                                         20, 21, 23, 25, 26, 28, 29, 31, 32, 34, 35, 37, 39,
                                                         40, 42, 43, 45, 46, 48, 50, 51, 53, 54, 56, 57, 59,
                                                         60, 62, 64, 65, 67, 68, 70, 71, 73, 75, 76, 78, 79,
                                                         81, 82, 84, 85, 87, 89, 90, 92, 93, 95, 96, 98, 100}},
                                           ProgressCase{"Set", {"set", "3=4"}, {10, 30, 80, 100}},
                                           ProgressCase{"Ring", {"ring", "1", "1"}, {10, 30, 50, 70, 90, 100}}),
                         [](const ::testing::TestParamInfo<ProgressCase> &param) {
                             return std::string(param.param.name);
                         });

TEST_F(BuiltInSimulator, NoProgressBarWhenStderrIsNoTerminal) {
    const Outcome outcome = Sim({"get"});  // --progress auto, stderr is a pipe
    EXPECT_EQ(outcome.err, "");
}

TEST_F(BuiltInSimulator, ProgressBarIsShownWhenStderrIsATerminal) {
    int master = -1;
    const std::string state = State();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(DORVEL_BINARY, DORVEL_BINARY, "--sim-state", state.c_str(), "get", "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // the child closed the terminal
        }
        seen.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(seen.find("sim [####################] 100%"), std::string::npos) << seen;
    EXPECT_NE(seen.find("slot 0  setting 119  value 1"), std::string::npos) << seen;
}

}  // namespace
}  // namespace dorvel_cli_test
