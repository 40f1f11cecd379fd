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

// Fixture for running the dorvel command against the simulator. Nothing creates the file State()
// names until a test writes it or a set stores values, so a test that starts with a get sees the
// factory values: 1, 3, 2, 5, 1, 0, 4, 10 for slots 0 to 7. Runs within one test share that file,
// which is how a later get sees an earlier set.
class BuiltInSimulator : public ::testing::Test {
protected:
    std::string State() const { return dir.path() + "/state"; }
    // Puts the port and state options in front of the caller's, so {"get", "7"} becomes --port sim
    // --sim-state <dir>/state get 7. Tests may therefore begin args with further options or with
    // the command. args is taken by value: the insertion never reaches the caller's list.
    Outcome Sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "sim", "--sim-state", State()});
        return Dorvel(args);
    }
    // GoogleTest builds a new fixture object for each test, so values stored by one test cannot
    // reach another, whatever the order they run in.
    TempDir dir;
};

TEST_F(BuiltInSimulator, GetReadsAllEightFactoryValuesWithoutStateFile) {
    const Outcome outcome = Sim({"get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetText("sim", FactoryValues()));
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(FileExists(State())) << "a read changes nothing and writes no state";
}

// A port given with controls in it labels every line with them made '?',
// on stdout, in -v's lines and in the notices; the file is the one named.
TEST_F(BuiltInSimulator, ControlBytesOfAPortAreShownAsQuestionMarks) {
    // Here the state file is named inside the port itself, after "sim:", so the run goes through
    // Dorvel directly: Sim would add its own --port and --sim-state.
    const std::string port = "sim:" + State() + "\x1b[1m\x07";
    // Only the two control bytes, ESC and BEL, turn into '?', one for one. The "[1m" between them
    // is printable and stays as it is.
    const std::string shown = "sim:" + State() + "?[1m?";
    const Outcome outcome = Dorvel({"-v", "--port", port, "set", "0=4"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, shown + ": slot 0  setting 119  value 4  verified\n");
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("dorvel: " + shown + ": opened the built-in simulated printer (values in " +
                               State() + "?[1m?)\n"),
              std::string::npos)
        << outcome.err;
    // The file is looked up under the raw name, control bytes included: the replacement is for
    // display only. The leading newline in the search text is the end of the header line, as
    // setting 119 is the first pair stored.
    EXPECT_NE(ReadFile(State() + "\x1b[1m\x07").find("\n119 4\n"), std::string::npos);
}

// The slots are asked for as 7, 2 but printed as 2, 7: output follows slot order, not the order of
// the arguments.
TEST_F(BuiltInSimulator, GetReadsTheNamedSlotsOnly) {
    const Outcome outcome = Sim({"get", "7", "2"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "sim: slot 2  setting 121  value 2\nsim: slot 7  setting 126  value 10\n");
}

TEST_F(BuiltInSimulator, SetThenGetInTheNextRunShowsTheNewValues) {
    // Covers both ends of the value range, 0 and 65535, with the upper one in hexadecimal, which
    // the command line accepts. The arguments are out of slot order on purpose of the check below,
    // which wants slots 0, 3, 5.
    const Outcome set = Sim({"set", "0=7", "5=0xFFFF", "3=0"});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out,
              "sim: slot 0  setting 119  value 7  verified\nsim: slot 3  setting 122  value 0  verified\n"
              "sim: slot 5  setting 124  value 65535  verified\n");
    // The first set stores all eight settings, not only the three it was given: the other five are
    // filled in with their factory values, such as 120 3 and 126 10.
    EXPECT_EQ(ReadFile(State()),
              "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n"
              "119 7\n120 3\n121 2\n122 0\n123 1\n124 65535\n125 4\n126 10\n");
    // A separate run with nothing in common with the set but the state file, so the new values can
    // only have come from there.
    const Outcome get = Sim({"get"});
    EXPECT_EQ(get.exitStatus, 0) << get.err;
    EXPECT_EQ(get.out, GetText("sim", {7, 3, 2, 0, 1, 65535, 4, 10}));
}

TEST_F(BuiltInSimulator, StateFileIsReadWithCommentsAndBlankLines) {
    // The bad value belongs to setting 126 (slot 7) while the run asks for slot 1 only. It still
    // fails, so the whole file has to be valid, not just the lines a command needs.
    WriteFile(State(), "# hand-written\n\n120 42   # slot 1\n126 0x10\n");
    EXPECT_EQ(Sim({"get", "1"}).exitStatus, 3) << "0x10 is not a decimal value of the state file";
    // The same file with a decimal value. The spaces before 126 and the comment after 42 must both
    // be accepted, and 16 must come back unchanged.
    WriteFile(State(), "# hand-written\n\n120 42   # slot 1\n  126 16\n");
    const Outcome outcome = Sim({"get", "1", "7"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "sim: slot 1  setting 120  value 42\nsim: slot 7  setting 126  value 16\n");
}

TEST_F(BuiltInSimulator, DamagedStateFileIsRefusedWithItsLine) {
    WriteFile(State(), "119 1\n120 70000\n");
    const Outcome outcome = Sim({"get"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("is damaged at line 2"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(BuiltInSimulator, WithoutPortTheDefaultStateFileUnderXdgStateHomeIsUsedAndSaidSo) {
    // The test does not create the dorvel directory below XDG_STATE_HOME, so the set has to make
    // it before it can store anything. The runs here call Dorvel directly because Sim always
    // passes --port, and the notice belongs to runs where no printer was chosen.
    const std::string state = dir.path() + "/dorvel/sim-state";
    const Outcome set = Dorvel({"set", "4=99"}, {"XDG_STATE_HOME=" + dir.path()});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.err, "dorvel: no printer chosen (no --port, --printer, --all, DORVEL_PORT or default printer): "
                       "using the built-in simulated printer (values in " + state + ")\n");
    EXPECT_NE(ReadFile(state).find("\n123 99\n"), std::string::npos);
    const Outcome get = Dorvel({"get", "4"}, {"XDG_STATE_HOME=" + dir.path()});
    EXPECT_EQ(get.out, "sim: slot 4  setting 123  value 99\n");
    EXPECT_EQ(get.err, set.err) << "said once, on every run";
    const Outcome quiet = Dorvel({"-q", "get", "4"}, {"XDG_STATE_HOME=" + dir.path()});
    EXPECT_EQ(quiet.out, get.out);
    EXPECT_EQ(quiet.err, "") << "-q: no notices";
}

TEST_F(BuiltInSimulator, RingSoundsTheBuzzerWithBothBytes) {
    // One byte is given in decimal and one in lower-case hexadecimal. Both are reported in one
    // form, two upper-case digits after 0x.
    const Outcome outcome = Sim({"ring", "1", "0xff"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "sim: ring command sent (first 0x01, second 0xFF)\n");
}

TEST_F(BuiltInSimulator, JsonOutputOfGetSetAndRing) {
    // The start of a successful printer entry, the same for all three commands below. "code" holds
    // the library's result, where success is 1, next to an exit status where success is 0. The
    // expected elapsed_ms of 0 is what Normalised leaves in place of the measured time, which
    // differs from run to run.
    const std::string head = "{\"printer\":null,\"port\":\"sim\",\"ok\":true,\"exit_status\":0,\"code\":1,\"result\":\"RESULT_OK\","
                             "\"message\":null,\"elapsed_ms\":0,\"interrupted\":false,";
    const Outcome set = Sim({"--json", "set", "1=300", "2=0"});
    EXPECT_EQ(set.exitStatus, 0);
    EXPECT_EQ(Normalised(set.out),
              "{\"schema\":1,\"command\":\"set\",\"exit_status\":0,\"error\":null,\"interrupted\":null,"
              "\"printers\":[" + head +
                  "\"settings\":[],\"failed\":[],\"written\":[{\"slot\":1,\"setting\":120,\"value\":300,"
                  "\"verified\":true,\"read_back\":300,\"read_result\":\"RESULT_OK\"},{\"slot\":2,\"setting\":121,"
                  "\"value\":0,\"verified\":true,\"read_back\":0,\"read_result\":\"RESULT_OK\"}],"
                  "\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
    // Slot 1 shows the 300 stored by the set before it, while slot 6 still has its factory value
    // 4. --json is given after the command here and before it in the other runs: both places must
    // work. The "dorvel_profile" and "slots" keys are the same two that a profile file for apply
    // is made of.
    const Outcome get = Sim({"get", "1", "6", "--json"});
    EXPECT_EQ(get.exitStatus, 0);
    EXPECT_EQ(Normalised(get.out),
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":0,\"error\":null,\"interrupted\":null,"
              "\"dorvel_profile\":1,\"slots\":{\"1\":300,\"6\":4},\"printers\":[" + head +
                  "\"settings\":[{\"slot\":1,\"setting\":120,\"value\":300},{\"slot\":6,\"setting\":125,"
                  "\"value\":4}],\"failed\":[],\"written\":[],\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
    // 0 and 255 are the ends of the byte range. "checked" is true because dorvel read slot 0
    // successfully before it sent the ring.
    const Outcome ring = Sim({"--json", "ring", "0", "255"});
    EXPECT_EQ(Normalised(ring.out),
              "{\"schema\":1,\"command\":\"ring\",\"exit_status\":0,\"error\":null,\"interrupted\":null,"
              "\"printers\":[" + head +
                  "\"settings\":[],\"failed\":[],\"written\":[],\"may_be_in_setting_mode\":false,"
                  "\"ring\":{\"first\":0,\"second\":255,\"checked\":true,\"sent\":true}}]}\n");
}

// A fault of the simulated printer, what dorvel must end with, and whether
// the state file may change.
struct FaultCase {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique within the suite and made of characters GoogleTest accepts in a name.
    const char *name;
    std::vector<std::string> args;
    int exitStatus;
    // A piece of text to be found somewhere in stderr, not the whole of it. A case may give just
    // the result name and number, or go on into the hint.
    const char *result;
};

// GoogleTest finds this overload through the type's namespace and uses it to show the parameter.
// Without it, the struct would be printed as raw bytes, which say nothing about the case.
void PrintTo(const FaultCase &value, std::ostream *out) { *out << value.name; }


// WithParamInterface adds GetParam() to the existing fixture. It does not derive from
// ::testing::Test itself, so the class keeps a single Test base; adding TestWithParam instead
// would bring in a second one.
class BuiltInSimulatorFault : public BuiltInSimulator, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BuiltInSimulatorFault, EndsWithTheResultAndAHintAndKeepsTheState) {
    // One line only, where a set that stores anything writes a header and all eight settings. The
    // comparison at the end therefore notices any rewrite of the file, even one that kept the
    // value 8.
    WriteFile(State(), "119 8\n");
    // The case's arguments include the command, so the common options have to come first. 320 ms
    // keeps the cases in which no reply ever comes short.
    std::vector<std::string> args = {"--timeout", "320"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome outcome = Sim(args);
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
    EXPECT_NE(outcome.err.find(GetParam().result), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(": "), std::string::npos);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadFile(State()), "119 8\n");
}

// The faults reach dorvel as three different results: silence as -64, an unreadable reply as
// -9991, and both a reply for another setting and a busy port as -50. SetNoReply also relies on
// the state check in the test body: the 5 it tries to write must not replace the stored 8.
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
    // The rest of the stderr line after "failed: ", with its newline. It is compared exactly, so
    // any further line on stderr fails the test.
    const char *failure;
};

void PrintTo(const SlotFaultCase &value, std::ostream *out) { *out << value.name; }

class BuiltInSimulatorSlotFault : public BuiltInSimulator, public ::testing::WithParamInterface<SlotFaultCase> {};

// --sim-fault-setting takes a setting number, not a slot: slot 3 is setting 119 + 3 = 122.
TEST_P(BuiltInSimulatorSlotFault, GetPrintsTheOtherSlotsAndNamesTheFailedOne) {
    const Outcome outcome =
        Sim({"--timeout", "300", "--sim-fault", GetParam().fault, "--sim-fault-setting", "122", "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string all = GetText("sim", FactoryValues());
    // The expected output is cut from the full listing: everything before slot 3's line, then
    // everything from slot 4's line on, which leaves out just the line of the slot that failed.
    const size_t slot3 = all.find("sim: slot 3");
    const size_t slot4 = all.find("sim: slot 4");
    EXPECT_EQ(outcome.out, all.substr(0, slot3) + all.substr(slot4));
    EXPECT_EQ(outcome.err, std::string("dorvel: sim: get slot 3 (setting 122) failed: ") + GetParam().failure);
}

// A reply for another setting and a garbled reply come from a printer that
// answers: the later slots are still read.
INSTANTIATE_TEST_SUITE_P(
    Faults, BuiltInSimulatorSlotFault,
    ::testing::Values(
        SlotFaultCase{"OtherSetting", "other-setting",
                      "RESULT_COMMUNICATION_ERROR (-50): The printer answered, but not as expected (no "
                      "acknowledgement of its setting mode, a reply for another setting, or a port that stayed "
                      "busy): make sure no other program uses the printer, switch it off and on to leave its "
                      "setting mode, and try again.\n"},
        SlotFaultCase{"Garbled", "garbled",
                      "RESULT_BAD_REPLY (-9991): The printer's reply could not be read: check that the line "
                      "settings (--baud, --parity) match the printer's and that the device on this port is the "
                      "receipt printer.\n"}),
    [](const ::testing::TestParamInfo<SlotFaultCase> &param) { return std::string(param.param.name); });

// Ends without a newline because it is used in the middle of longer messages and as a JSON string.
// Callers add "\n" where the line ends.
const char *const kNoReplyHint =
    "The printer sent nothing back: check that it is switched on, online and connected to this port, that the "
    "line settings (--baud, --parity, --flow) match the printer's, and try a longer --timeout.";

// The fault hits setting 122 only, so slots 4 to 7 would answer if asked. They are still not
// asked: silence ends the get, unlike a wrong or garbled reply. Slots 0 to 2, read before the
// silence, are still printed.
TEST_F(BuiltInSimulator, GetStopsAtTheFirstSlotWithoutReplyAndNamesTheSlotsNotRead) {
    const Outcome outcome =
        Sim({"--timeout", "300", "--sim-fault", "no-reply", "--sim-fault-setting", "122", "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string all = GetText("sim", FactoryValues());
    EXPECT_EQ(outcome.out, all.substr(0, all.find("sim: slot 3")));
    EXPECT_EQ(outcome.err, std::string("dorvel: sim: get slot 3 (setting 122) failed: RESULT_NO_REPLY (-64): ") +
                               kNoReplyHint +
                               "\ndorvel: sim: get slots 4, 5, 6, 7 (settings 123, 124, 125, 126) not read: the "
                               "printer did not answer slot 3\n");
}

TEST_F(BuiltInSimulator, GetOfASilentPrinterCostsOneTimeout) {
    // Eight slots at 600 ms each would take at least 4.8 s; less is one
    // timeout (the document says which slot was asked, and that the others
    // were not).
    const Outcome outcome = Sim({"--json", "--timeout", "600", "--sim-fault", "no-reply", "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // The lower bound shows that dorvel really waited out the timeout instead of failing at once;
    // the upper bound is the cost of eight timeouts, 8 x 600 ms.
    EXPECT_GE(outcome.elapsedMs, 600.0);
    EXPECT_LT(outcome.elapsedMs, 4800.0);
    // Builds the entries for slots 1 to 7. Slot 0 is written out in the expected document, since
    // it was asked and carries the real result with "not_read" false. Each entry starts with a
    // comma because it follows another in the array; slot 7, for instance, gives setting 119 + 7 =
    // 126.
    std::string notRead;
    for (unsigned slot = 1; slot < 8; ++slot) {
        notRead += ",{\"slot\":" + std::to_string(slot) + ",\"setting\":" + std::to_string(119 + slot) +
                   ",\"code\":null,\"result\":null,\"message\":\"not read: the printer did not answer slot 0\","
                   "\"not_read\":true}";
    }
    // The text appears twice in the document: as the message of the printer entry, which takes
    // over the failure, and as that of slot 0 in "failed".
    const std::string message = std::string("RESULT_NO_REPLY (-64): ") + kNoReplyHint;
    EXPECT_EQ(Normalised(outcome.out),
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":1,\"error\":null,\"interrupted\":null,"
              "\"dorvel_profile\":1,\"slots\":{},\"printers\":[{\"printer\":null,\"port\":"
              "\"sim\",\"ok\":false,\"exit_status\":1,\"code\":-64,\"result\":\"RESULT_NO_REPLY\",\"message\":\"" +
                  message +
                  "\",\"elapsed_ms\":0,\"interrupted\":false,\"settings\":[],\"failed\":[{\"slot\":0,\"setting\":119,"
                  "\"code\":-64,\"result\":\"RESULT_NO_REPLY\",\"message\":\"" +
                  message + "\",\"not_read\":false}" + notRead +
                  "],\"written\":[],\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
}

TEST_F(BuiltInSimulator, JsonListsTheSlotsReadAndTheFailedOnes) {
    // The slot that fails is the middle one of three. Slot 7 comes after it and must still be
    // read, so "slots" holds 0 and 7 and "failed" holds 1 alone.
    const Outcome outcome =
        Sim({"--json", "--sim-fault", "other-setting", "--sim-fault-setting", "120", "get", "0", "1", "7"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string message =
        "RESULT_COMMUNICATION_ERROR (-50): The printer answered, but not as expected (no acknowledgement of its "
        "setting mode, a reply for another setting, or a port that stayed busy): make sure no other program uses "
        "the printer, switch it off and on to leave its setting mode, and try again.";
    EXPECT_EQ(Normalised(outcome.out),
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":1,\"error\":null,\"interrupted\":null,"
              "\"dorvel_profile\":1,\"slots\":{\"0\":1,\"7\":10},\"printers\":[{\"printer\":null,\"port\":"
              "\"sim\",\"ok\":false,\"exit_status\":1,\"code\":-50,\"result\":\"RESULT_COMMUNICATION_ERROR\","
              "\"message\":\"" +
                  message +
                  "\",\"elapsed_ms\":0,\"interrupted\":false,\"settings\":[{\"slot\":0,\"setting\":119,\"value\":1},"
                  "{\"slot\":7,\"setting\":126,\"value\":10}],\"failed\":[{\"slot\":1,\"setting\":120,\"code\":-50,"
                  "\"result\":\"RESULT_COMMUNICATION_ERROR\",\"message\":\"" +
                  message + "\",\"not_read\":false}],\"written\":[],\"may_be_in_setting_mode\":false,"
                  "\"ring\":null}]}\n");
    // The failure is also named on stderr when the document on stdout already reports it.
    EXPECT_EQ(outcome.err, "dorvel: sim: get slot 1 (setting 120) failed: " + message + "\n");
}

TEST_F(BuiltInSimulator, ElapsedTimeCoversEverySlotOfAGet) {
    // Each reply comes 150 ms after its request: three slots take 450 ms.
    const Outcome outcome = Sim({"--json", "--sim-reply-delay", "150", "get", "0", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The match holds iterators into outcome.out, so the text searched must be a string that
    // outlives it. The output is searched as it came, since Normalised would hide the time under
    // test.
    const std::smatch match = [&] {
        std::smatch found;
        std::regex_search(outcome.out, found, std::regex(R"("elapsed_ms":([0-9.]+))"));
        return found;
    }();
    // Two entries: the whole match and the number in the group. With no match the result is empty,
    // and ASSERT stops the test before match[1] is turned into a number.
    ASSERT_EQ(match.size(), 2U) << outcome.out;
    EXPECT_GE(std::stod(match[1].str()), 450.0) << outcome.out;
}

TEST_F(BuiltInSimulator, NoReplyEndsWithinTheTimeout) {
    const Outcome outcome = Sim({"--timeout", "400", "--sim-fault", "no-reply", "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // Far above the 400 ms timeout, to leave room for starting the process on a busy machine,
    // while a run that kept waiting for a reply would still be caught.
    EXPECT_LT(outcome.elapsedMs, 3000.0);
}

TEST_F(BuiltInSimulator, ReplyHandedOverInPiecesIsGatheredIntoOne) {
    // The listing must be the same as for replies that arrive whole. If a partial read were taken
    // for a complete reply, values would be cut short or the get would fail.
    const Outcome outcome = Sim({"--sim-split-reply", "3", "get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetText("sim", FactoryValues()));
}

struct ProgressCase;
// Declared ahead of the struct's definition. The reference parameter needs no complete type here,
// but the body reads value.name and so has to follow the definition.
void PrintTo(const ProgressCase &value, std::ostream *out);
struct ProgressCase {
    const char *name;
    std::vector<std::string> args;
    // The reports in order, as whole percentages with the fraction dropped. A single slot advances
    // in eighths, 12.5 each: 12, 25, 37 and so on. With two slots each call covers half the bar,
    // so the step is 6.25: 6, 12, 18, 25. The first value must be the first one drawn and the last
    // must be 100.
    std::vector<int> percents;
};

void PrintTo(const ProgressCase &value, std::ostream *out) { *out << value.name; }

class BuiltInSimulatorProgress : public BuiltInSimulator, public ::testing::WithParamInterface<ProgressCase> {};

// The bar is redrawn at most every 50 ms, so it shows some of the
// library's reports: always the first, then those that come 50 ms after the
// last one drawn, and the end.
TEST_P(BuiltInSimulatorProgress, BarShowsTheLibrarysReportsFromTheFirstToTheEnd) {
    // "always" is needed because stderr is a pipe in these runs, where the automatic setting draws
    // no bar.
    std::vector<std::string> args = {"--progress", "always"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome outcome = Sim(args);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::vector<int> drawn = ProgressPercents(outcome.err);
    const std::vector<int> &reports = GetParam().percents;
    // Has to stop the test, not just record a failure: front() and back() below are undefined on
    // an empty vector.
    ASSERT_GE(drawn.size(), 2U) << outcome.err;
    EXPECT_EQ(drawn.front(), reports.front());
    EXPECT_EQ(drawn.back(), 100);
    // Each drawn value is one of the reports, in their order.
    size_t at = 0;
    // Walks both lists once. For drawn values 0, 25, 100 against the reports 0, 12, 25, ... 100,
    // at moves from 0 to 2 to 8. It is not advanced after a match, so the same percentage drawn
    // twice in a row passes. A value that is no report, or one that goes backwards, runs at to the
    // end and fails.
    for (const int percent : drawn) {
        while (at < reports.size() && reports[at] != percent) {
            ++at;
        }
        EXPECT_LT(at, reports.size()) << percent << " is no report, or out of order: " << outcome.err;
    }
    // The sequence is four bytes: carriage return, ESC, '[' and 'K'. It returns to the start of
    // the line and erases it, so nothing of the bar stays in front of later output.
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
                                           // The write fills the first half, the read-back the second.
                                           ProgressCase{"Set",
                                                        {"set", "3=4"},
                                                        {5, 15, 40, 50, 56, 62, 68, 75, 81, 87, 93, 100}},
                                           ProgressCase{"SetNotVerified", {"set", "--no-verify", "3=4"},
                                                        {10, 30, 80, 100}},
                                           // The read that checks the printer, then the ring.
                                           ProgressCase{"Ring",
                                                        {"ring", "1", "1"},
                                                        {0, 6, 12, 18, 25, 31, 37, 43, 50, 55, 65, 75, 85, 95, 100}},
                                           ProgressCase{"RingNotChecked", {"ring", "--no-check", "1", "1"},
                                                        {10, 30, 50, 70, 90, 100}}),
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
    // The child gets a new pseudo-terminal as its stdin, stdout and stderr, which is what makes
    // the automatic setting draw the bar. Both output streams arrive mixed together on master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // No port is given, so the run falls back to the built-in simulator and its notice lands
        // on the terminal too. The null pointer is cast because execl takes variable arguments and
        // needs a terminator of pointer type.
        execl(DORVEL_BINARY, DORVEL_BINARY, "--sim-state", state.c_str(), "get", "0", static_cast<char *>(nullptr));
        // Reached only if execl failed. The child is then still a copy of the test program: _exit
        // ends it without running exit handlers or flushing buffers it shares in content with the
        // parent. The status 127 fails the check below.
        _exit(127);
    }
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{master, POLLIN, 0};
        // Waits at most 100 ms at a time so that the deadline is looked at again even when the
        // child prints nothing.
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t got = read(master, buffer, sizeof buffer);
        // Once the child's side is closed, Linux reports an error from read on the master rather
        // than end of file, so a negative result is a normal end here as well as 0.
        if (got <= 0) {
            break;  // the child closed the terminal
        }
        seen.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        // Killing comes before the blocking wait, which could otherwise last as long as the child
        // does. A child ended this way has not exited by itself, so WIFEXITED is false and the
        // test fails.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Closed only after the child has been collected: closing the master earlier would hang up the
    // terminal under a child still running.
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The text is searched, not compared, since earlier states of the bar, control sequences and
    // the notice surround it.
    EXPECT_NE(seen.find("sim [####################] 100%"), std::string::npos) << seen;
    EXPECT_NE(seen.find("slot 0  setting 119  value 1"), std::string::npos) << seen;
}

}  // namespace
}  // namespace dorvel_cli_test

namespace dorvel_cli_test {
namespace {

// A set is read back slot by slot: a printer that takes set-values without
// applying it, or stores at most a maximum, fails the set.
struct VerifyCase {
    const char *name;
    std::vector<std::string> args;
    int exitStatus;
    // The complete stdout. Slots that failed verification do not appear here but in err; slots
    // written but never read back are listed here as not verified.
    std::string out;
    std::string err;
    std::string state;  // the values stored afterwards, "" for none
};

void PrintTo(const VerifyCase &value, std::ostream *out) { *out << value.name; }

class BuiltInSimulatorVerify : public BuiltInSimulator, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(BuiltInSimulatorVerify, SetSaysWhatTheReadBackShowed) {
    const Outcome outcome = Sim(GetParam().args);
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.err, GetParam().err);
    const std::string state = ReadFile(State());
    // Drops the header line and compares only the pairs that follow it. An empty text means that
    // nothing was stored, which is what the cases with ignored writes expect.
    EXPECT_EQ(state.empty() ? "" : state.substr(state.find('\n') + 1), GetParam().state);
}

// No reply after the write: nothing shows that the printer acted on the
// mode-exit (a printer still in its setting mode does not answer).
const std::string kMayBeInSettingMode =
    "dorvel: sim: the printer may be left in its setting mode, where it prints nothing: run the set again once the "
    "line works, or switch the printer off and on\n";

// Without a newline, like kNoReplyHint, so that the warning about the setting mode can follow on a
// line of its own.
const char *const kCommunicationHint =
    "The printer answered, but not as expected (no acknowledgement of its setting mode, a reply for another "
    "setting, or a port that stayed busy): make sure no other program uses the printer, switch it off and on to "
    "leave its setting mode, and try again.";

// A failed verification does not undo the write: the states of the last three cases hold what the
// printer stored, such as 120 9 in ReadBackFails. In ClampedWrite, 100 equals the maximum and
// passes, while 500 is stored as 100 and fails. In ReadBackGetsNoReply the fault is limited to
// setting 119, so the write itself goes through and only the read-back meets silence; slots 4 and
// 5 are then left unread.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltInSimulatorVerify,
    ::testing::Values(
        VerifyCase{"IgnoredWrite",
                   {"--sim-fault", "ignore-writes", "set", "0=7", "1=3"},
                   1,
                   // Slot 1 held 3 already: the read-back matches.
                   "sim: slot 1  setting 120  value 3  verified\n",
                   "dorvel: sim: set slot 0 (setting 119) failed verification: wrote 7, read back 1\n",
                   ""},
        VerifyCase{"IgnoredWriteNotVerified",
                   {"--sim-fault", "ignore-writes", "set", "--no-verify", "0=7"},
                   0,
                   "sim: slot 0  setting 119  value 7  written (not verified)\n",
                   "",
                   ""},
        VerifyCase{"ClampedWrite",
                   {"--sim-clamp-writes", "100", "set", "0=50", "1=500", "2=100"},
                   1,
                   "sim: slot 0  setting 119  value 50  verified\nsim: slot 2  setting 121  value 100  verified\n",
                   "dorvel: sim: set slot 1 (setting 120) failed verification: wrote 500, read back 100\n",
                   "119 50\n120 100\n121 100\n122 5\n123 1\n124 0\n125 4\n126 10\n"},
        VerifyCase{"ReadBackFails",
                   {"--sim-fault", "other-setting", "--sim-fault-setting", "120", "set", "1=9", "2=9"},
                   1,
                   "sim: slot 2  setting 121  value 9  verified\n",
                   // A reply for another setting does not show that the
                   // printer left its setting mode: the library's result is
                   // that of a port that stayed busy, too.
                   std::string("dorvel: sim: set slot 1 (setting 120) failed verification: wrote 9, the read-back "
                               "failed: RESULT_COMMUNICATION_ERROR (-50): ") +
                       kCommunicationHint + "\n" + kMayBeInSettingMode,
                   "119 1\n120 9\n121 9\n122 5\n123 1\n124 0\n125 4\n126 10\n"},
        VerifyCase{"ReadBackGetsNoReply",
                   {"--timeout", "300", "--sim-fault", "no-reply", "--sim-fault-setting", "119", "set", "0=6", "4=6",
                    "5=6"},
                   1,
                   "sim: slot 4  setting 123  value 6  written (not verified)\n"
                   "sim: slot 5  setting 124  value 6  written (not verified)\n",
                   std::string("dorvel: sim: set slot 0 (setting 119) failed verification: wrote 6, the read-back "
                               "failed: RESULT_NO_REPLY (-64): ") +
                       kNoReplyHint +
                       "\ndorvel: sim: set slots 4, 5 (settings 123, 124) written but not verified: the printer "
                       "did not answer the read-back of slot 0\n" +
                       kMayBeInSettingMode,
                   "119 6\n120 3\n121 2\n122 5\n123 6\n124 6\n125 4\n126 10\n"}),
    [](const ::testing::TestParamInfo<VerifyCase> &param) { return std::string(param.param.name); });

TEST_F(BuiltInSimulator, JsonOfAVerifiedSetShowsEachReadBack) {
    // With a maximum of 10, the 5 is stored as it is and the 70 becomes 10. Every library call
    // succeeds, so the code is 1 and the result RESULT_OK; the exit status of 1 comes from
    // comparing the values alone.
    const Outcome outcome = Sim({"--json", "--sim-clamp-writes", "10", "set", "0=5", "3=70"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(Normalised(outcome.out),
              "{\"schema\":1,\"command\":\"set\",\"exit_status\":1,\"error\":null,\"interrupted\":null,"
              "\"printers\":[{\"printer\":null,\"port\":"
              "\"sim\",\"ok\":false,\"exit_status\":1,\"code\":1,\"result\":\"RESULT_OK\",\"message\":\"the values "
              "written could not all be verified\",\"elapsed_ms\":0,\"interrupted\":false,\"settings\":[],"
              "\"failed\":[],\"written\":[{\"slot\":0,\"setting\":119,\"value\":5,\"verified\":true,\"read_back\":5,"
              "\"read_result\":\"RESULT_OK\"},{\"slot\":3,\"setting\":122,\"value\":70,\"verified\":false,"
              "\"read_back\":10,\"read_result\":\"RESULT_OK\"}],\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
    // "verified" is false here too, but "read_back" and "read_result" are null. These tell a value
    // that was never read back from one that was read and differed, such as the 10 above.
    const Outcome unverified = Sim({"--json", "set", "--no-verify", "0=5"});
    EXPECT_EQ(unverified.exitStatus, 0);
    EXPECT_NE(unverified.out.find("\"written\":[{\"slot\":0,\"setting\":119,\"value\":5,\"verified\":false,"
                                  "\"read_back\":null,\"read_result\":null}]"),
              std::string::npos)
        << unverified.out;
}

// No printer confirms a ring: dorvel first reads slot 0 to see that the
// printer answers, and says only that the command was sent.
TEST_F(BuiltInSimulator, RingToAPrinterThatDoesNotAnswerIsNotSent) {
    const Outcome outcome = Sim({"--timeout", "300", "--sim-fault", "no-reply", "ring", "1", "1"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("dorvel: sim: ring command not sent: the read of slot 0 (setting 119) that "
                                       "shows whether the printer answers failed: RESULT_NO_REPLY (-64): ") +
                               kNoReplyHint + "\n");
    const Outcome json = Sim({"--json", "--timeout", "300", "--sim-fault", "no-reply", "ring", "1", "1"});
    EXPECT_NE(json.out.find("\"code\":-64,\"result\":\"RESULT_NO_REPLY\""), std::string::npos) << json.out;
    // "checked" is false although the check was attempted: it says whether the printer answered,
    // not whether dorvel asked. "sent" is what tells this case from a ring with --no-check.
    EXPECT_NE(json.out.find("\"ring\":{\"first\":1,\"second\":1,\"checked\":false,\"sent\":false}"),
              std::string::npos)
        << json.out;
}

TEST_F(BuiltInSimulator, RingWithoutCheckIsSentToASilentPrinter) {
    // The ring expects no reply, so with the check left out the silent printer goes unnoticed and
    // the run succeeds.
    const Outcome outcome = Sim({"--timeout", "300", "--sim-fault", "no-reply", "ring", "--no-check", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "sim: ring command sent (first 0x01, second 0x02)\n");
    const Outcome json = Sim({"--json", "--sim-fault", "no-reply", "ring", "--no-check", "1", "2"});
    EXPECT_NE(json.out.find("\"ring\":{\"first\":1,\"second\":2,\"checked\":false,\"sent\":true}"),
              std::string::npos)
        << json.out;
}

// A set that fails once mode-enter went to the printer says what state the
// printer may be in; one that failed before says nothing of it.
TEST_F(BuiltInSimulator, FailedSetAfterModeEnterWarnsOfTheSettingMode) {
    // The fault is not narrowed to one setting, so the acknowledgement of mode-enter is missing as
    // well. The set fails as a whole, with no slot named and nothing listed as written, unlike a
    // set whose read-back alone meets silence.
    const Outcome outcome = Sim({"--timeout", "300", "--sim-fault", "no-reply", "set", "0=5"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("dorvel: sim: set failed: RESULT_NO_REPLY (-64): ") + kNoReplyHint +
                               "\ndorvel: sim: the printer may be left in its setting mode, where it prints "
                               "nothing: run the set again once the line works, or switch the printer off and on\n");
    const Outcome json = Sim({"--json", "--timeout", "300", "--sim-fault", "no-reply", "set", "0=5"});
    EXPECT_NE(json.out.find("\"written\":[],\"may_be_in_setting_mode\":true"), std::string::npos) << json.out;
}

TEST_F(BuiltInSimulator, SetThatFailedBeforeModeEnterDoesNotWarn) {
    // The port stays busy from the first command on: mode-enter is never sent.
    const Outcome outcome = Sim({"--timeout", "300", "--sim-fault", "busy", "--json", "set", "0=5"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // Searches for "setting mode, where" because the hint for RESULT_COMMUNICATION_ERROR also
    // speaks of the setting mode; the word after the comma occurs only in the warning.
    EXPECT_EQ(outcome.err.find("setting mode, where"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("\"may_be_in_setting_mode\":false"), std::string::npos) << outcome.out;
}

TEST_F(BuiltInSimulator, JsonDocumentForARefusedCommandLine) {
    // 8 is the first number past the last slot. The command line is refused before a printer is
    // dealt with, so "printers" is empty and "slots" is null, not the empty object of a get that
    // tried a printer and read nothing.
    const Outcome outcome = Sim({"--json", "get", "8"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out,
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":2,\"error\":\"bad slot '8': a slot is a number "
              "from 0 to 7 (settings 119 to 126)\",\"interrupted\":null,\"dorvel_profile\":1,\"slots\":null,"
              "\"printers\":[]}\n");
    // Without a command, "command" is null and the document lacks the "dorvel_profile" and "slots"
    // keys that it has for a get.
    const Outcome none = Sim({"--json"});
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_EQ(none.out,
              "{\"schema\":1,\"command\":null,\"exit_status\":2,\"error\":\"no command given\",\"interrupted\":null,"
              "\"printers\":[]}\n");
}

TEST_F(BuiltInSimulator, JsonDocumentForAPortThatCannotBeOpened) {
    // The damaged state file makes the simulated port impossible to open. No library call gives a
    // result, so code, result and elapsed_ms are all null, and the output can be compared without
    // Normalised. The quotes inside the message have to arrive escaped in the document.
    WriteFile(State(), "oops\n");
    const Outcome outcome = Sim({"--json", "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.out,
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":3,\"error\":null,\"interrupted\":null,"
              "\"dorvel_profile\":1,\"slots\":{},\"printers\":[{\"printer\":null,\"port\":"
              "\"sim\",\"ok\":false,\"exit_status\":3,\"code\":null,\"result\":null,\"message\":\"the simulator's "
              "state file " +
                  State() +
                  " is damaged at line 1 (expected \\\"SETTING VALUE\\\", setting 0..255, value 0..65535): fix or "
                  "delete the file.\",\"elapsed_ms\":null,\"interrupted\":false,\"settings\":[],\"failed\":[],"
                  "\"written\":[],\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
}

}  // namespace
}  // namespace dorvel_cli_test
