// dorvel under SIGINT, SIGTERM and SIGHUP: the library call under way
// finishes, no further call is made, and the printer is never left between
// mode-enter and mode-exit. Real signals at many moments; the printer's reply
// delay widens the windows.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// This must match dorvel's wording byte for byte, newline included: the tests count it with Count
// and also cut stderr at the place where it begins.
const char *const kFinishing =
    "dorvel: interrupted: finishing the write so that the printer leaves its setting mode (a second signal ends "
    "dorvel at once)\n";

// Matches do not overlap, because the search goes on behind the last one: "aa" is found once in
// "aaa". The part must not be empty, or the search would stay at the same place for ever.
size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Every mode-enter in the log is followed by a mode-exit before anything
// else enters the setting mode again.
bool EveryModeEnterIsLeft(const std::string &log) {
    // One flag is enough: enter, exit, enter, exit passes, while a second enter before an exit
    // fails at once. A log without any mode-enter passes as well, so a test that needs a write to
    // have happened must check that separately.
    bool inSettingMode = false;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("mode-enter") != std::string::npos) {
            if (inSettingMode) {
                return false;
            }
            inSettingMode = true;
        } else if (line.find("mode-exit") != std::string::npos) {
            inSettingMode = false;
        }
    }
    // A log that ends inside the setting mode fails here, which is the case of a run that stopped
    // before its mode-exit.
    return !inSettingMode;
}

// A set of two slots against a printer that answers each request after
// 300 ms: mode-enter (300 ms), then the two read-backs (300 ms each).
class SetInterruptedOverTcp : public ::testing::TestWithParam<int> {};

// The parameter is the time in ms from the "connected to" line on stderr to the SIGINT. That line
// is diagnosis output, so the command needs -v for the signal to have a moment to start from.
TEST_P(SetInterruptedOverTcp, FinishesTheCallUnderWayAndLeavesNoSettingMode) {
    TempDir dir;
    const std::string log = dir.path() + "/printer.log";
    SimulatorProcess printer(PrinterReplyDelay(300), log);
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome outcome = RunSignalled(DORVEL_BINARY, {"-v", "--port", port, "set", "0=7", "1=8"},
                                         Signals{"connected to", GetParam(), {SIGINT}, 0});
    // The status is 128 plus the signal's number, 2 for SIGINT. It holds even when every call had
    // finished before dorvel stopped.
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    // Stopped before the write, after it, or (a signal during the last
    // read-back) once everything was done.
    const bool nothing = outcome.err.find("interrupted by SIGINT before the write: nothing was written") !=
                         std::string::npos;
    const bool partly = outcome.err.find("interrupted by SIGINT: the write finished; ") != std::string::npos;
    const bool complete = outcome.out == port + ": slot 0  setting 119  value 7  verified\n" + port +
                                             ": slot 1  setting 120  value 8  verified\n";
    // Exactly one of the three outcomes must hold. Which one depends on the machine's speed, so
    // the test derives it from the output and does not tie it to the parameter: about 150 ms falls
    // in the write, about 450 ms in the first read-back, about 750 ms in the last.
    EXPECT_EQ(int(nothing) + int(partly) + int(complete), 1) << outcome.out << outcome.err;
    // The last "dorvel: " starts the closing line, so this compares that line through to the end
    // of stderr and nothing may come after it.
    EXPECT_EQ(outcome.err.substr(outcome.err.rfind("dorvel: ")),
              complete ? "dorvel: interrupted by SIGINT once every call had finished\n"
                       : "dorvel: interrupted by SIGINT\n")
        << outcome.err;
    // The notice belongs to a signal that arrives during the write. One that comes earlier or
    // during a read-back gives none, so the count may be 0 or 1 here.
    EXPECT_LE(Count(outcome.err, kFinishing), 1U) << outcome.err;
    // With -v each library call leaves a line that names it, so a count of zero shows that the
    // write was never begun.
    if (nothing) {
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(Count(outcome.err, "SetBuzzerSetting"), 0U) << outcome.err;
    }
    // What stdout says is true: the write finished; a slot is verified only
    // by a read-back that ran.
    const std::regex line("(" + std::regex_replace(port, std::regex(R"([.\[\]])"), R"(\$&)") +
                          R"(: slot [01]  setting 1(19|20)  value [78]  (verified|written \(not verified\))\n)*)");
    // The port's dots and brackets are escaped in the pattern, since an address such as [::1]
    // would otherwise be read as a character class. The group may repeat zero times, so the empty
    // output of a run stopped before the write matches too.
    EXPECT_TRUE(std::regex_match(outcome.out, line)) << outcome.out;
    // The two spaces and the newline keep "written (not verified)" out of the count, so each
    // verified line is set against one read-back call in the diagnosis.
    EXPECT_EQ(Count(outcome.out, "  verified\n"),
              Count(outcome.err, "GetBuzzerSetting"))
        << outcome.out << outcome.err;
    // The printer's own log is the witness here, independent of what dorvel says about itself.
    const std::string printed = SettledLog(log);
    // Both slots go out in a single write, so one mode-enter is expected and not two. This count
    // is also what keeps an empty log from passing the next check unnoticed.
    EXPECT_EQ(Count(printed, "mode-enter"), nothing ? 0U : 1U) << printed;
    EXPECT_TRUE(EveryModeEnterIsLeft(printed)) << printed;
}

// From before the first command to the last read-back.
INSTANTIATE_TEST_SUITE_P(Moments, SetInterruptedOverTcp, ::testing::Values(0, 20, 60, 150, 250, 350, 450, 600, 750),
                         [](const ::testing::TestParamInfo<int> &param) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name and needs the names to be distinct, hence
                             // "After150ms".
                             return "After" + std::to_string(param.param) + "ms";
                         });

TEST(Interrupt, DuringTheWriteSaysOnceThatItIsFinished) {
    TempDir dir;
    const std::string log = dir.path() + "/printer.log";
    SimulatorProcess printer(PrinterReplyDelay(600), log);
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    // 150 ms into the 600 ms wait for the mode-enter acknowledgement.
    const Outcome outcome =
        RunSignalled(DORVEL_BINARY, {"-v", "--port", port, "set", "3=33"}, Signals{"connected to", 150, {SIGTERM}, 0});
    // 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(outcome.exitStatus, 143) << outcome.err;
    EXPECT_EQ(Count(outcome.err, kFinishing), 1U) << outcome.err;
    // The slot is reported as written because the call returned, but not as verified, because the
    // signal stopped the read-back that would have followed.
    EXPECT_EQ(outcome.out, port + ": slot 3  setting 122  value 33  written (not verified)\n");
    EXPECT_NE(outcome.err.find("dorvel: " + port + ": interrupted by SIGTERM: the write finished; slot 3 (setting "
                               "122) not verified\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(Count(outcome.err, "GetBuzzerSetting"), 0U) << "no call after the signal: " << outcome.err;
    EXPECT_TRUE(EveryModeEnterIsLeft(SettledLog(log)));
    // A second run asks the same printer. Slot 3 starts at 5, as the apply test below shows, so 33
    // can only come from the interrupted write, and an answer at all shows that the printer serves
    // requests again.
    const Outcome get = Dorvel({"--port", port, "get", "3"});
    EXPECT_EQ(get.out, port + ": slot 3  setting 122  value 33\n") << "the write did finish";
}

// apply writes as set does: a signal during its write lets the write
// finish, and the slot is said to be written, not changed.
TEST(Interrupt, DuringTheWriteOfAnApplyItIsFinishedAndNotClaimed) {
    TempDir dir;
    const std::string log = dir.path() + "/printer.log";
    SimulatorProcess printer(PrinterReplyDelay(600), log);
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const std::string profile = dir.path() + "/profile.json";
    // 33 differs from the 5 that the slot holds at first, so the apply has a change to write.
    WriteFile(profile, R"({"dorvel_profile": 1, "slots": {"3": 33}})");
    // 150 ms into the 600 ms wait for the mode-enter acknowledgement, once
    // slot 3 was read.
    const Outcome outcome = RunSignalled(DORVEL_BINARY, {"-v", "--json", "--port", port, "apply", profile},
                                         Signals{"GetBuzzerSetting slot 3", 150, {SIGTERM}, 0});
    EXPECT_EQ(outcome.exitStatus, 143) << outcome.err;
    EXPECT_EQ(Count(outcome.err, kFinishing), 1U) << outcome.err;
    EXPECT_NE(outcome.err.find("dorvel: " + port + ": interrupted by SIGTERM: the write finished; slot 3 (setting "
                               "122) not verified\n"),
              std::string::npos)
        << outcome.err;
    // The one call is the read that apply makes before it writes, the same one that starts the
    // signal's clock. A read-back after the write would make it two.
    EXPECT_EQ(Count(outcome.err, "GetBuzzerSetting"), 1U) << "no call after the signal: " << outcome.err;
    const nlohmann::ordered_json entry = nlohmann::ordered_json::parse(outcome.out)["printers"][0];
    EXPECT_EQ(entry["state"], "failed");
    EXPECT_EQ(entry["interrupted"], true);
    EXPECT_EQ(entry["exit_status"], 143);
    EXPECT_EQ(entry["after"], nlohmann::ordered_json::object()) << "slot 3 was not read back";
    // "after" holds the value that was sent, and "verified" with the null read-back fields says
    // that nobody has seen it in the printer. The type ordered_json keeps the document's own key
    // order, so the dump checks that order as well.
    EXPECT_EQ(entry["changes"].dump(), R"([{"slot":3,"setting":122,"before":5,"after":33,"verified":false,)"
                                       R"("read_back":null,"read_result":null}])");
    EXPECT_TRUE(EveryModeEnterIsLeft(SettledLog(log)));

    // The same in text, from the 33 the write left: stdout says what was
    // done, no more.
    WriteFile(profile, R"({"dorvel_profile": 1, "slots": {"3": 34}})");
    const Outcome text = RunSignalled(DORVEL_BINARY, {"-v", "--port", port, "apply", profile},
                                      Signals{"GetBuzzerSetting slot 3", 150, {SIGTERM}, 0});
    EXPECT_EQ(text.exitStatus, 143) << text.err;
    // The 33 on the left was read from the printer at the start of this run, so it also confirms
    // that the first apply's write had lasted.
    EXPECT_EQ(text.out, port + ": slot 3  setting 122  value 33 -> 34  written (not verified)\n");
    EXPECT_EQ(Dorvel({"--port", port, "get", "3"}).out, port + ": slot 3  setting 122  value 34\n");
}

TEST(Interrupt, QuietLeavesOutTheNotice) {
    SimulatorProcess printer(PrinterReplyDelay(400));
    ASSERT_TRUE(printer.started());
    // Both options are given: -v for the "connected to" line that times the signal, -q to silence
    // the notice. The signal comes about 100 ms into a 400 ms wait, where the notice would
    // otherwise appear.
    const Outcome outcome = RunSignalled(DORVEL_BINARY, {"-v", "-q", "--port", printer.PortArgument(), "set", "3=3"},
                                         Signals{"connected to", 100, {SIGINT}, 0});
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    EXPECT_EQ(Count(outcome.err, kFinishing), 0U) << outcome.err;
    // The report of what was done is still printed under -q, since the user has to know that the
    // printer was changed.
    EXPECT_NE(outcome.err.find("the write finished"), std::string::npos) << outcome.err;
}

TEST(Interrupt, SecondSignalEndsAtOnceWithTheWarning) {
    TempDir dir;
    const std::string log = dir.path() + "/printer.log";
    // A reply 30 s away: a run that ends within 15 s did not wait for it,
    // however loaded the machine.
    SimulatorProcess printer(PrinterReplyDelay(30000), log);
    ASSERT_TRUE(printer.started());
    // SIGTERM comes about 100 ms after the connection, while the write waits for its reply, and
    // SIGINT follows as the second signal. Two different signals are used so that the exit status
    // tells which of them decided it: 143 or 130.
    const Outcome outcome = RunSignalled(DORVEL_BINARY, {"-v", "--port", printer.PortArgument(), "set", "0=1"},
                                         Signals{"connected to", 100, {SIGTERM, SIGINT}, 100});
    EXPECT_EQ(outcome.exitStatus, 130) << "the second signal's status: " << outcome.err;
    EXPECT_LT(outcome.elapsedMs, 15000.0) << "did not wait for the printer's 30 s reply";
    // The comparison runs from the notice to the end of stderr, so it checks that the notice comes
    // first, the warning second, and that nothing follows.
    EXPECT_EQ(outcome.err.substr(outcome.err.find(kFinishing)),
              std::string(kFinishing) +
                  "dorvel: second signal: exiting at once; the printer may be left in its setting mode, where it "
                  "prints nothing: run the set again, or switch the printer off and on\n");
    // The write never returned, so stdout must not claim anything about the slot.
    EXPECT_EQ(outcome.out, "");
    const std::string printed = SettledLog(log);
    // One enter without an exit is the very state the warning describes. EveryModeEnterIsLeft
    // would be false for this log, which is why the two words are counted instead.
    EXPECT_EQ(Count(printed, "mode-enter"), 1U) << printed;
    EXPECT_EQ(Count(printed, "mode-exit"), 0U) << "left in its setting mode, as the warning says: " << printed;
}

// With --json the second signal's exit has its document too, written by the
// handler from bytes made before the run: the signal's status, and for
// each printer whether a write of it was under way. Here one printer is in
// its write (a reply 4 s late), the other one's run is over.
TEST(Interrupt, SecondSignalWithJsonWritesTheDocumentOfThatExit) {
    SimulatorProcess printer(PrinterReplyDelay(4000));
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    TempDir dir;
    const std::string sim = "sim:" + dir.path() + "/state";
    const Outcome outcome = RunSignalled(DORVEL_BINARY, {"-v", "--json", "--port", port, "--port", sim, "set", "0=1"},
                                         Signals{"connected to", 300, {SIGTERM, SIGINT}, 100});
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    // These keys are the same in both entries. The simulated printer's finished run gets empty
    // lists too, because bytes made before the run cannot hold its results.
    const std::string entryKeys =
        "\"elapsed_ms\":null,\"interrupted\":true,\"settings\":[],\"failed\":[],\"written\":[],";
    // The text is compared as it stands, without Normalised, since elapsed_ms is null and no time
    // varies. Apart from the port, the entries differ in their message and in
    // may_be_in_setting_mode, which is true just for the printer whose write was under way.
    EXPECT_EQ(outcome.out,
              "{\"schema\":1,\"command\":\"set\",\"exit_status\":130,\"error\":\"second signal: exiting at once; the "
              "printer may be left in its setting mode, where it prints nothing: run the set again, or switch the "
              "printer off and on\",\"interrupted\":\"SIGINT\",\"printers\":[{\"printer\":null,\"port\":\"" + port +
                  "\",\"ok\":false,\"exit_status\":130,\"code\":null,\"result\":null,\"message\":\"ended at once by a "
                  "second signal during the write: the printer may be left in its setting mode, where it prints "
                  "nothing\"," + entryKeys + "\"may_be_in_setting_mode\":true,\"ring\":null},{\"printer\":null,"
                  "\"port\":\"" + sim + "\",\"ok\":false,\"exit_status\":130,\"code\":null,\"result\":null,\"message\":"
                  "\"ended at once by a second signal: what was done is not known\"," + entryKeys +
                  "\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
}

// A second signal outside any write: the document says so.
TEST(Interrupt, SecondSignalWithJsonOutsideAWrite) {
    TempDir dir;
    const std::string sim = "sim:" + dir.path() + "/state";
    // A get writes nothing, so the setting mode is not involved. The signals come long before the
    // 3000 ms reply, while the first read is still waiting.
    const Outcome outcome =
        RunSignalled(DORVEL_BINARY, {"-v", "--json", "--port", sim, "--sim-reply-delay", "3000", "get", "0"},
                     Signals{"opened the built-in simulated printer", 100, {SIGHUP, SIGTERM}, 100});
    EXPECT_EQ(outcome.exitStatus, 143) << outcome.err;
    // The bound lies below the reply delay, so a run that waited for the reply could not meet it.
    EXPECT_LT(outcome.elapsedMs, 2500.0) << "did not wait for the 3 s reply";
    EXPECT_EQ(outcome.err.substr(outcome.err.rfind("dorvel: ")), "dorvel: second signal: exiting at once\n");
    // The document keeps the two keys that a get has of its own, dorvel_profile and slots. The
    // slots are an empty object because no value read can be reported.
    EXPECT_EQ(outcome.out,
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":143,\"error\":\"second signal: exiting at once\","
              "\"interrupted\":\"SIGTERM\",\"dorvel_profile\":1,\"slots\":{},\"printers\":[{\"printer\":null,\"port\":"
              "\"" + sim + "\",\"ok\":false,\"exit_status\":143,\"code\":null,\"result\":null,\"message\":\"ended at "
              "once by a second signal: what was done is not known\",\"elapsed_ms\":null,\"interrupted\":true,"
              "\"settings\":[],\"failed\":[],\"written\":[],\"may_be_in_setting_mode\":false,\"ring\":null}]}\n");
}

// A get of all eight slots from the built-in simulator, each reply 200 ms
// late, stopped after the first slot or two.
struct SignalCase {
    // The name is without its "SIG", which the test puts in front to match dorvel's messages. It
    // also serves as the suffix of the test's name.
    const char *name;
    int number;
    // 128 plus the signal's number: 130 for INT (2), 143 for TERM (15), 129 for HUP (1).
    int exitStatus;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as SignalCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const SignalCase &value, std::ostream *out) { *out << value.name; }

class GetInterrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(GetInterrupted, PrintsTheSlotsReadAndNamesTheOthers) {
    TempDir dir;
    const Outcome outcome = RunSignalled(
        DORVEL_BINARY, {"-v", "--port", "sim:" + dir.path() + "/state", "--sim-reply-delay", "200", "get"},
        Signals{"opened the built-in simulated printer", 300, {GetParam().number}, 0});
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus) << outcome.err;
    // Each slot read gives one line, so the newlines count the slots. The signal at 300 ms
    // normally falls in the second reply, due at 400 ms, which makes this 2. A slow machine may
    // give another number, so the expectations below are built from it.
    const size_t read = Count(outcome.out, "\n");
    EXPECT_GE(read, 1U) << outcome.err;
    EXPECT_LT(read, 8U) << outcome.err;
    const std::string sim = "sim:" + dir.path() + "/state";
    const std::string all = GetText(sim, FactoryValues());
    // The full text of a get is cut where the first unread slot's line would begin: with 2 slots
    // read, everything before "slot 2" must have been printed.
    EXPECT_EQ(outcome.out, all.substr(0, all.find(sim + ": slot " + std::to_string(read))));
    std::string slots;
    std::string settings;
    // With 2 slots read this builds "2, 3, 4, 5, 6, 7" and "121, 122, 123, 124, 125, 126". The
    // comma goes in front of each number but the first, so none is left over at the end.
    for (size_t slot = read; slot < 8; ++slot) {
        slots += (slot > read ? ", " : "") + std::to_string(slot);
        settings += (slot > read ? ", " : "") + std::to_string(119 + slot);
    }
    const std::string name = std::string("SIG") + GetParam().name;
    // When slot 7 alone is left, the message uses the singular and puts the setting right behind
    // the slot.
    const std::string notRead = read == 7 ? "slot 7 (setting 126)" : "slots " + slots + " (settings " + settings + ")";
    EXPECT_NE(outcome.err.find("dorvel: " + sim + ": interrupted by " + name + ": " + notRead + " not read\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(Count(outcome.err, "GetBuzzerSetting"), read) << "no call after the signal: " << outcome.err;
    EXPECT_EQ(outcome.err.substr(outcome.err.rfind("dorvel: ")), "dorvel: interrupted by " + name + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, GetInterrupted,
                         ::testing::Values(SignalCase{"INT", SIGINT, 130}, SignalCase{"TERM", SIGTERM, 143},
                                           SignalCase{"HUP", SIGHUP, 129}),
                         [](const ::testing::TestParamInfo<SignalCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(Interrupt, JsonSaysWhatWasDone) {
    TempDir dir;
    const Outcome outcome = RunSignalled(DORVEL_BINARY,
                                         {"-v", "--json", "--port", "sim", "--sim-state", dir.path() + "/state",
                                          "--sim-reply-delay", "300", "get", "0", "1"},
                                         Signals{"opened the built-in simulated printer", 100, {SIGINT}, 0});
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    // Normalised makes the elapsed time 0 so that the whole text can be compared. The entry has ok
    // false and status 130 beside RESULT_OK, because the call for slot 0 succeeded and the signal
    // is no library error. Slot 1 was never asked for, so its code is null and not_read is true.
    EXPECT_EQ(Normalised(outcome.out),
              "{\"schema\":1,\"command\":\"get\",\"exit_status\":130,\"error\":null,\"interrupted\":\"SIGINT\","
              "\"dorvel_profile\":1,\"slots\":{\"0\":1},\"printers\":[{\"printer\":null,\"port\":\"sim\",\"ok\":false,\"exit_status\":130,\"code\":1,\"result\":\"RESULT_OK\","
              "\"message\":null,\"elapsed_ms\":0,\"interrupted\":true,\"settings\":[{\"slot\":0,\"setting\":119,"
              "\"value\":1}],\"failed\":[{\"slot\":1,\"setting\":120,\"code\":null,\"result\":null,\"message\":"
              "\"not read: interrupted\",\"not_read\":true}],\"written\":[],\"may_be_in_setting_mode\":false,"
              "\"ring\":null}]}\n");
}

// The built-in simulator keeps its values in a state file: whatever the
// moment of the signal, the file is the old one or the whole new one.
class SetInterruptedOnTheBuiltInSimulator : public ::testing::TestWithParam<int> {};

TEST_P(SetInterruptedOnTheBuiltInSimulator, StateFileIsWhole) {
    TempDir dir;
    const std::string state = dir.path() + "/state";
    // The old file holds a single pair and no heading, so it cannot be mistaken for the new one,
    // which has a heading and all eight settings.
    WriteFile(state, "119 1\n");
    const Outcome outcome = RunSignalled(
        DORVEL_BINARY, {"-v", "--port", "sim", "--sim-state", state, "--sim-reply-delay", "200", "set", "0=7", "7=9"},
        Signals{"opened the built-in simulated printer", GetParam(), {SIGINT}, 0});
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    const std::string text = ReadFile(state);
    // The line of the call in the diagnosis tells which of the two files to expect, as the
    // parameter alone cannot fix that on a machine of unknown speed.
    const bool written = outcome.err.find("SetBuzzerSetting") != std::string::npos;
    EXPECT_EQ(text, written ? "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n"
                              "119 7\n120 3\n121 2\n122 5\n123 1\n124 0\n125 4\n126 9\n"
                            : "119 1\n")
        << outcome.err;
    // The state file is the one entry allowed, so a leftover file beside it would make this 2.
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1U) << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(Moments, SetInterruptedOnTheBuiltInSimulator, ::testing::Values(0, 50, 150, 250, 350, 500),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return "After" + std::to_string(param.param) + "ms";
                         });

TEST(Interrupt, EveryPrinterEndsItsCurrentCall) {
    // Eight slots at 1 s each: 8 s per printer; the signal comes after
    // 400 ms, during slot 0, which ends at 1 s. The bound is a deadline
    // well short of the whole get, not a measure of speed.
    SimulatorProcess first(PrinterReplyDelay(1000));
    SimulatorProcess second(PrinterReplyDelay(1000));
    ASSERT_TRUE(first.started() && second.started());
    const Outcome outcome =
        RunSignalled(DORVEL_BINARY, {"-v", "--port", first.PortArgument(), "--port", second.PortArgument(), "get"},
                     Signals{"connected to", 400, {SIGINT}, 0});
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    EXPECT_LT(outcome.elapsedMs, 6000.0);
    // Both printers must report their own interruption and still show slot 0, since the call under
    // way is finished on each of them and not just on one.
    for (const std::string &port : {first.PortArgument(), second.PortArgument()}) {
        EXPECT_NE(outcome.err.find("dorvel: " + port + ": interrupted by SIGINT: slots "), std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.out.find(port + ": slot 0  setting 119  value 1\n"), std::string::npos) << outcome.out;
    }
}

TEST(Interrupt, PrintersWaitingTheirTurnAreNotOpenedAndSaySo) {
    // One printer at a time, each reply 300 ms late: the signal comes while
    // the first reads slot 0; the other two are still waiting their turn.
    TempDir dir;
    std::vector<std::string> ports;
    for (const char *name : {"a", "b", "c"}) {
        ports.push_back("sim:" + dir.path() + "/" + name);
    }
    // With --jobs 1 the printers are served one after the other, so the second and third cannot
    // have started when the signal comes. The same options serve the text run and the JSON run.
    const std::vector<std::string> line = {"--jobs", "1", "--sim-reply-delay", "300", "--port", ports[0], "--port",
                                           ports[1], "--port", ports[2]};
    std::vector<std::string> text = {"-v"};
    text.insert(text.end(), line.begin(), line.end());
    text.insert(text.end(), {"get", "0", "1", "2"});
    const Outcome outcome =
        RunSignalled(DORVEL_BINARY, text, Signals{"opened the built-in simulated printer", 100, {SIGINT}, 0});
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    EXPECT_EQ(outcome.out, ports[0] + ": slot 0  setting 119  value 1\n");
    // The diagnosis names each port it opens, so a single such line shows that the two waiting
    // printers were left untouched.
    EXPECT_EQ(Count(outcome.err, "opened the built-in simulated printer"), 1U) << outcome.err;
    EXPECT_NE(outcome.err.find("dorvel: " + ports[0] + ": interrupted by SIGINT: slots 1, 2 (settings 120, 121) not read\n"),
              std::string::npos)
        << outcome.err;
    // The waiting printers are reported in the order of the command line, followed by the closing
    // line for the whole run.
    const std::string notRun = "dorvel: " + ports[1] + ": interrupted by SIGINT before any slot was read\ndorvel: " +
                               ports[2] + ": interrupted by SIGINT before any slot was read\ndorvel: interrupted by "
                               "SIGINT\n";
    // The sizes are unsigned: if stderr were shorter than the expected ending, the subtraction
    // below would wrap round to a huge position and substr would throw.
    ASSERT_GE(outcome.err.size(), notRun.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - notRun.size()), notRun) << outcome.err;

    std::vector<std::string> json = {"-v", "--json"};
    json.insert(json.end(), line.begin(), line.end());
    json.insert(json.end(), {"get", "0", "1", "2"});
    const Outcome document =
        RunSignalled(DORVEL_BINARY, json, Signals{"opened the built-in simulated printer", 100, {SIGINT}, 0});
    EXPECT_EQ(document.exitStatus, 130) << document.err;
    // Unlike ordered_json, this type sorts the keys, so the dump below lists them alphabetically
    // and not in the order in which dorvel writes them.
    const nlohmann::json parsed = nlohmann::json::parse(document.out);
    EXPECT_EQ(parsed["interrupted"], "SIGINT");
    ASSERT_EQ(parsed["printers"].size(), 3U) << document.out;
    EXPECT_EQ(parsed["printers"][0]["interrupted"], true);
    EXPECT_EQ(parsed["printers"][0]["settings"].size(), 1U);
    // Entry 0 was checked above. The other two were never opened, so they have no code, no time
    // and empty lists, yet they carry interrupted and the status 130 like the printer that was
    // stopped.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(parsed["printers"][i].dump(),
                  "{\"code\":null,\"elapsed_ms\":null,\"exit_status\":130,\"failed\":[],\"interrupted\":true,"
                  "\"may_be_in_setting_mode\":false,\"message\":null,\"ok\":false,\"port\":\"" +
                      ports[i] + "\",\"printer\":null,\"result\":null,\"ring\":null,\"settings\":[],\"written\":[]}");
    }
}

}  // namespace
}  // namespace dorvel_cli_test
