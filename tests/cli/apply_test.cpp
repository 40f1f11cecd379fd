// dorvel apply against dorvel-printer-sim on loopback and the built-in
// simulator: what it reads, what it writes (the simulator's log shows every
// command it took), what it says, and the profiles it refuses.
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

using Json = nlohmann::ordered_json;

// The document on stdout, with every entry's elapsed_ms made 0.
Json Document(const std::string &out) {
    // elapsed_ms changes from run to run, so a number is replaced by 0 to allow whole documents to
    // be compared. A missing key becomes null through operator[] and stays null, so it does not
    // match the 0 the tests expect.
    Json document = Json::parse(out);
    if (document.contains("printers")) {
        for (Json &entry : document["printers"]) {
            if (entry["elapsed_ms"].is_number()) {
                entry["elapsed_ms"] = 0;
            }
        }
    }
    return document;
}

// text with every "PORT" replaced by port, parsed.
Json Expected(std::string text, const std::string &port = "") {
    // The search goes on after the text just put in, so a port that itself held "PORT" would not
    // be replaced again without end. The search minds case, which leaves the key "port" alone.
    // Documents for the built-in simulator have no "PORT" and pass no port.
    for (size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at + port.size())) {
        text.replace(at, 4, port);
    }
    return Json::parse(text);
}

// The fixture owns one folder and at most one logged printer. A test starts the printer with
// Printer, writes its profile with Profile, runs dorvel, and then reads the printer's side of it
// with Commands.
class Apply : public ::testing::Test {
protected:
    // A printer on loopback with args (its initial values, a fault), logging
    // to the test's folder.
    SimulatorProcess &Printer(const std::vector<std::string> &args) {
        // Port is empty until this has run. The check is an EXPECT because an ASSERT needs a
        // function that returns void.
        printer_ = std::make_unique<SimulatorProcess>(args, Log());
        EXPECT_TRUE(printer_->started());
        port_ = printer_->PortArgument();
        return *printer_;
    }
    const std::string &Port() const { return port_; }
    std::string Log() const { return dir.path() + "/printer.log"; }

    // Writes text as a profile; returns its path.
    std::string Profile(const std::string &text, const std::string &name = "profile.json") const {
        // Without a name, a second call in the same test writes over the first profile.
        const std::string path = dir.path() + "/" + name;
        WriteFile(path, text);
        return path;
    }

    // The commands the printer took, once it has logged connections
    // connections opened and closed ("closed by the host", or "closed after
    // N read(s)" by a fault), one per line, without the log's prefix and
    // without the lines of the connections themselves.
    std::string Commands(size_t connections) const {
        const std::string log = SettledLog(Log(), connections);
        // Each connection gives two such lines, one when it opens and one when it closes, so one
        // connection must give 2 and two must give 4. A connection the test did not expect makes
        // this fail, with the log printed.
        EXPECT_EQ(Count(log, ": connection from "), 2 * connections) << log;
        std::istringstream lines(log);
        std::string commands;
        for (std::string line; std::getline(lines, line);) {
            // The command is what follows the second ": " of a line: "a: b: value request 119 ->
            // 5" gives "value request 119 -> 5". Lines with fewer than two separators are passed
            // over.
            const size_t first = line.find(": ");
            const size_t second = first == std::string::npos ? first : line.find(": ", first + 2);
            if (second != std::string::npos && line.find("connection from", second) == std::string::npos) {
                commands += line.substr(second + 2) + "\n";
            }
        }
        return commands;
    }
    static size_t Count(const std::string &text, const std::string &word) {
        size_t count = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            ++count;
        }
        return count;
    }

    // Declared before printer_, and so destroyed after it: the folder that holds the log outlives
    // the process that writes to it.
    TempDir dir;

private:
    std::unique_ptr<SimulatorProcess> printer_;
    std::string port_;
};

TEST_F(Apply, WritesOnlyTheDifferingSlotsAndReadsThemBack) {
    // A slot's setting number is 119 plus the slot, so these set slots 0 and 3. Slot 5 (setting
    // 124) starts at 0, which is what the profile asks for.
    Printer({"--set", "119=5", "--set", "122=30"});
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"0": 7, "3": 32, "5": 0}})");
    const Outcome outcome = Dorvel({"--port", Port(), "apply", profile});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Port() + ": slot 0  setting 119  value 5 -> 7  verified\n" + Port() +
                               ": slot 3  setting 122  value 30 -> 32  verified\n" + Port() +
                               ": changed (2 slots)\n");
    EXPECT_EQ(outcome.err, "");
    // The whole run uses one connection and keeps this order: read each slot of the profile, enter
    // the setting mode, send both changes in a single set-values, leave the mode, then read back.
    // Slot 5 is read before the write but neither written nor read back, as it already matched.
    EXPECT_EQ(Commands(1),
              "value request 119 -> 5\n"
              "value request 122 -> 30\n"
              "value request 124 -> 0\n"
              "printer-control 20 (standard mode, reset layout and font)\n"
              "mode-enter (setting mode)\n"
              "set-values 119=7 122=32\n"
              "mode-exit (normal mode)\n"
              "value request 119 -> 7\n"
              "value request 122 -> 32\n");
    // This get comes after the log was checked because it opens a connection of its own, which
    // would upset Commands(1). It shows that the six slots that were not written kept their
    // values.
    const Outcome get = Dorvel({"--port", Port(), "get"});
    EXPECT_EQ(get.out, GetText(Port(), {7, 3, 2, 32, 1, 0, 4, 10}));
}

TEST_F(Apply, APrinterAsTheProfileSaysIsNotWritten) {
    Printer({"--set", "122=32"});
    // The slots are given out of order, 3 before 0, so that the log can show that reading goes by
    // slot number. Slot 0 matches without being set, since the simulator starts with 1 there.
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"3": 32, "0": 1}})");
    const Outcome outcome = Dorvel({"--port", Port(), "apply", profile});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Port() + ": unchanged (2 slots as the profile says)\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Commands(1), "value request 119 -> 1\nvalue request 122 -> 32\n") << "one read per slot, in slot order";

    // Nothing is read back for an unchanged printer, so "after" repeats what "before" holds and
    // "changes" is an empty array.
    const Outcome json = Dorvel({"--json", "--port", Port(), "apply", profile});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(Document(json.out), Expected(R"({"schema":1,"command":"apply","exit_status":0,"error":null,
        "interrupted":null,"profile":")" + profile + R"(","dry_run":false,"printers":[{"printer":null,
        "port":"PORT","ok":true,"exit_status":0,"code":1,"result":"RESULT_OK","message":null,"elapsed_ms":0,
        "interrupted":false,"state":"unchanged","before":{"0":1,"3":32},"after":{"0":1,"3":32},"changes":[],
        "may_be_in_setting_mode":false}]})",
                                           Port()));
}

TEST_F(Apply, DryRunSaysWhatWouldChangeAndWritesNothing) {
    Printer({"--set", "122=30"});
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"1": 3, "3": 32}})");
    // The option stands before the profile here and after it in the JSON run below; both orders
    // must be taken.
    const Outcome outcome = Dorvel({"--port", Port(), "apply", "--dry-run", profile});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Port() + ": slot 3  setting 122  value 30 -> 32  would change\n" + Port() +
                               ": would change (1 slot)\n");
    EXPECT_EQ(outcome.err, "");
    const Outcome json = Dorvel({"--json", "--port", Port(), "apply", profile, "--dry-run"});
    EXPECT_EQ(json.exitStatus, 0);
    // "after" is null, not a copy of "before", because a dry run leaves nothing to report as the
    // result. The change is listed with the value it would write, "verified" false and no
    // read-back.
    EXPECT_EQ(Document(json.out), Expected(R"({"schema":1,"command":"apply","exit_status":0,"error":null,
        "interrupted":null,"profile":")" + profile + R"(","dry_run":true,"printers":[{"printer":null,
        "port":"PORT","ok":true,"exit_status":0,"code":1,"result":"RESULT_OK","message":null,"elapsed_ms":0,
        "interrupted":false,"state":"would_change","before":{"1":3,"3":30},"after":null,"changes":[{"slot":3,
        "setting":122,"before":30,"after":32,"verified":false,"read_back":null,"read_result":null}],
        "may_be_in_setting_mode":false}]})",
                                           Port()));
    // Two runs, two connections, and reads alone in both: slot 1 (setting 120) matches, slot 3
    // (setting 122) differs, and neither run enters the setting mode.
    EXPECT_EQ(Commands(2), "value request 120 -> 3\nvalue request 122 -> 30\n"
                           "value request 120 -> 3\nvalue request 122 -> 30\n");
}

TEST_F(Apply, JsonOfAChangedPrinter) {
    Printer({"--set", "126=1"});
    // 65535 is the largest value a slot takes, and it must come back whole from the write, the
    // read-back and the JSON. Slot 7 is given before slot 2, yet "before" and "after" list the
    // slots by number.
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"7": 65535, "2": 2}})");
    const Outcome json = Dorvel({"--json", "--port", Port(), "apply", profile});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(Document(json.out), Expected(R"({"schema":1,"command":"apply","exit_status":0,"error":null,
        "interrupted":null,"profile":")" + profile + R"(","dry_run":false,"printers":[{"printer":null,
        "port":"PORT","ok":true,"exit_status":0,"code":1,"result":"RESULT_OK","message":null,"elapsed_ms":0,
        "interrupted":false,"state":"changed","before":{"2":2,"7":1},"after":{"2":2,"7":65535},
        "changes":[{"slot":7,"setting":126,"before":1,"after":65535,"verified":true,"read_back":65535,
        "read_result":"RESULT_OK"}],"may_be_in_setting_mode":false}]})",
                                           Port()));
    // Document has put 0 in place of the time, so the raw output is parsed again to see that a
    // time was really measured.
    EXPECT_GT(Json::parse(json.out)["printers"][0]["elapsed_ms"].get<double>(), 0.0);
}

// The document of a get of one printer is a profile: applied to another
// printer, that printer then reads as the first.
TEST_F(Apply, GetOfOnePrinterAppliedToAnotherCopiesIt) {
    // The fixture holds one printer, so the one to copy from is kept here. It differs from the
    // starting values in slots 0, 2 and 7.
    SimulatorProcess first({"--set", "119=9", "--set", "121=512", "--set", "126=0"});
    ASSERT_TRUE(first.started());
    Printer({});
    const Outcome backup = Dorvel({"--json", "--port", first.PortArgument(), "get"});
    ASSERT_EQ(backup.exitStatus, 0) << backup.err;
    // The output is saved as it is, with whatever keys get adds around the slots: apply has to
    // accept the document without any editing.
    const std::string saved = Profile(backup.out, "first.json");
    const Outcome copy = Dorvel({"-p", Port(), "apply", saved});
    EXPECT_EQ(copy.exitStatus, 0) << copy.err;
    // The profile names all eight slots, but only three differ and are written. 512 does not fit
    // in one byte, so slot 2 also shows that both bytes of a value are copied; slot 7 shows a
    // change down to 0.
    EXPECT_EQ(copy.out, Port() + ": slot 0  setting 119  value 1 -> 9  verified\n" + Port() +
                            ": slot 2  setting 121  value 2 -> 512  verified\n" + Port() +
                            ": slot 7  setting 126  value 10 -> 0  verified\n" + Port() + ": changed (3 slots)\n");
    EXPECT_EQ(Dorvel({"-p", Port(), "get"}).out, GetText(Port(), {9, 3, 512, 5, 1, 0, 4, 0}));
    EXPECT_EQ(Dorvel({"-p", first.PortArgument(), "get"}).out,
              GetText(first.PortArgument(), {9, 3, 512, 5, 1, 0, 4, 0}));
    // Applying the same profile again finds nothing to do, and the count of 8 shows that every
    // slot of the get was in the profile.
    const Outcome again = Dorvel({"-p", Port(), "apply", saved});
    EXPECT_EQ(again.out, Port() + ": unchanged (8 slots as the profile says)\n");
}

TEST_F(Apply, ProfileFromStandardInput) {
    Printer({});
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"4": 44}})");
    // A file and a pipe on standard input.
    for (const std::string &line : {"exec \"$0\" \"$@\" < " + profile, "cat " + profile + " | \"$0\" \"$@\""}) {
        const Outcome outcome =
            dorvel_cli_test::Run("/bin/sh", {"-c", line, DORVEL_BINARY, "--json", "-p", Port(), "apply", "-"});
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        const Json document = Json::parse(outcome.out);
        EXPECT_EQ(document["profile"], "-");
        // The first pass changes slot 4 from 1 to 44 and the second finds 44 already there.
        // "after" is the same in both, so the check does not depend on which pass it is.
        EXPECT_EQ(document["printers"][0]["after"], Json::parse(R"({"4":44})"));
    }
}

// A link is followed to the file it names; to a FIFO, it is refused without
// the FIFO being opened (which would wait for a writer).
TEST_F(Apply, ALinkIsFollowed) {
    // Slot 6 starts at 4 in the simulator, so a profile that was read through the link gives
    // "unchanged", and the test needs no write.
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"6": 4}})");
    const std::string link = dir.path() + "/link.json";
    ASSERT_EQ(symlink(profile.c_str(), link.c_str()), 0);
    const std::vector<std::string> sim = {"--port", "sim", "--sim-state", dir.path() + "/state", "apply"};
    std::vector<std::string> args = sim;
    args.push_back(link);
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "sim: unchanged (1 slot as the profile says)\n");
    const std::string fifo = dir.path() + "/fifo";
    // No process ever writes to this FIFO. If dorvel opened it for reading in the usual way, the
    // test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string toFifo = dir.path() + "/to-fifo.json";
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    args = sim;
    args.push_back(toFifo);
    const Outcome refused = Dorvel(args);
    EXPECT_EQ(refused.exitStatus, 2);
    // The message names the link as it was given, not the FIFO behind it. Exit status 2 stands for
    // a refused command line or profile; a printer that fails gives 1.
    EXPECT_EQ(refused.err, "dorvel: profile " + toFifo + ": not a regular file (a FIFO)\n");
}

TEST_F(Apply, SeveralPrintersEachToTheProfile) {
    // Slot 1 already holds 7 here and starts at 3 in the other two, so one command covers both
    // changed and unchanged printers.
    SimulatorProcess other({"--set", "120=7"});
    ASSERT_TRUE(other.started());
    Printer({});
    // This form puts the state file into the port argument itself, and the output then names the
    // printer by that whole text.
    const std::string sim = "sim:" + dir.path() + "/state";
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"1": 7}})");
    const Outcome outcome = Dorvel({"-p", Port(), "-p", other.PortArgument(), "-p", sim, "apply", profile});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The lines come in the order of the -p options, each with its own port in front, and a mix of
    // changed and unchanged printers still exits with 0.
    EXPECT_EQ(outcome.out, Port() + ": slot 1  setting 120  value 3 -> 7  verified\n" + Port() +
                               ": changed (1 slot)\n" + other.PortArgument() +
                               ": unchanged (1 slot as the profile says)\n" + sim +
                               ": slot 1  setting 120  value 3 -> 7  verified\n" + sim + ": changed (1 slot)\n");
}

// A printer that fails does not stop the others; the exit status is that
// of the first printer that failed.
TEST_F(Apply, OneFailingPrinterDoesNotHideTheOthers) {
    SimulatorProcess silent(PrinterFault("no-reply"));
    ASSERT_TRUE(silent.started());
    Printer({});
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"2": 20}})");
    // The short timeout keeps the wait for the silent printer brief. That printer comes second, so
    // its failure must also leave the finished entry of the first one as it was.
    const Outcome outcome =
        Dorvel({"--json", "--timeout", "300", "-p", Port(), "-p", silent.PortArgument(), "apply", profile});
    EXPECT_EQ(outcome.exitStatus, 1);
    const Json document = Json::parse(outcome.out);
    EXPECT_EQ(document["exit_status"], 1);
    ASSERT_EQ(document["printers"].size(), 2U);
    EXPECT_EQ(document["printers"][0]["port"], Port());
    EXPECT_EQ(document["printers"][0]["state"], "changed");
    EXPECT_EQ(document["printers"][0]["ok"], true);
    EXPECT_EQ(document["printers"][1]["port"], silent.PortArgument());
    EXPECT_EQ(document["printers"][1]["state"], "failed");
    EXPECT_EQ(document["printers"][1]["result"], "RESULT_NO_REPLY");
    // A separate get shows that the first printer kept the new value although the command as a
    // whole exited with 1.
    EXPECT_EQ(Dorvel({"-p", Port(), "get", "2"}).out, Port() + ": slot 2  setting 121  value 20\n");
}

// Shared by the text on stderr and the "message" in JSON, which must give the same advice.
const char *const kNoReplyHint =
    "The printer sent nothing back: check that it is switched on, online and connected to this port, that the "
    "line settings (--baud, --parity, --flow) match the printer's, and try a longer --timeout.";

TEST_F(Apply, APrinterThatDoesNotAnswerFailsAndNothingIsWritten) {
    Printer(PrinterFault("no-reply"));
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"0": 7, "3": 32, "6": 1}})");
    const Outcome outcome = Dorvel({"--timeout", "300", "-p", Port(), "apply", profile});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    const std::string prefix = "dorvel: " + Port() + ": ";
    // After slot 0 gets no answer, the remaining slots are not tried, so a silent printer costs
    // one wait and not three. Their settings are 119 + 3 = 122 and 119 + 6 = 125, and a single
    // line names them both.
    EXPECT_EQ(outcome.err, prefix + "apply: slot 0 (setting 119) could not be read: RESULT_NO_REPLY (-64): " +
                               kNoReplyHint + "\n" + prefix +
                               "apply: slots 3, 6 (settings 122, 125) not read: the printer did not answer slot 0\n" +
                               prefix + "apply failed: nothing was written\n");
    const Outcome json = Dorvel({"--json", "--timeout", "300", "-p", Port(), "apply", profile});
    EXPECT_EQ(json.exitStatus, 1);
    // "before" and "after" are empty objects here, since no slot was read. That differs from the
    // null a dry run gives for "after".
    EXPECT_EQ(Document(json.out), Expected(R"({"schema":1,"command":"apply","exit_status":1,"error":null,
        "interrupted":null,"profile":")" + profile + R"(","dry_run":false,"printers":[{"printer":null,
        "port":"PORT","ok":false,"exit_status":1,"code":-64,"result":"RESULT_NO_REPLY","message":
        "RESULT_NO_REPLY (-64): )" + kNoReplyHint + R"( Nothing was written.","elapsed_ms":0,
        "interrupted":false,"state":"failed","before":{},"after":{},"changes":[],
        "may_be_in_setting_mode":false}]})",
                                           Port()));
    // Covers both runs at once: neither went as far as the setting mode, so the printer cannot
    // have been left in it.
    EXPECT_EQ(Commands(2).find("mode-enter"), std::string::npos);
}

// A slot that could not be read leaves what it holds unknown: not even the
// slots known to differ are written.
TEST_F(Apply, OneSlotThatCannotBeReadStopsTheWrite) {
    // The fault touches setting 122 alone, which is slot 3. Slot 0 is read first, holds 1 and is
    // known to differ from the 7 asked for.
    Printer({"--fault", "other-setting", "--fault-setting", "122"});
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"0": 7, "3": 32}})");
    const Outcome json = Dorvel({"--json", "-p", Port(), "apply", profile});
    EXPECT_EQ(json.exitStatus, 1);
    const Json document = Document(json.out);
    const Json &entry = document["printers"][0];
    EXPECT_EQ(entry["state"], "failed");
    EXPECT_EQ(entry["result"], "RESULT_COMMUNICATION_ERROR");
    // "before" lists the slots that were read, so slot 3 is absent and not shown with an invented
    // value.
    EXPECT_EQ(entry["before"], Json::parse(R"({"0":1})"));
    EXPECT_EQ(entry["after"], Json::parse(R"({"0":1})"));
    // The difference found in slot 0 is still reported. "verified" false with a null "read_back"
    // tells it apart from a value that was written and then read back wrong.
    EXPECT_EQ(entry["changes"], Json::parse(R"([{"slot":0,"setting":119,"before":1,"after":7,"verified":false,
        "read_back":null,"read_result":null}])"));
    EXPECT_EQ(Commands(1).find("set-values"), std::string::npos);
}

// The built-in simulator that takes set-values without applying it: the
// write "succeeds", the read-back shows the old value, and no slot is said
// to have changed.
TEST_F(Apply, APrinterThatIgnoresWritesIsNotSaidToHaveChanged) {
    // Slot 1 already holds 3, so it must appear in neither the write nor the complaints; slots 0
    // and 3 start at 1 and 5.
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"0": 7, "1": 3, "3": 32}})");
    const std::vector<std::string> sim = {"--port", "sim", "--sim-state", dir.path() + "/state", "--sim-fault",
                                          "ignore-writes"};
    std::vector<std::string> args = sim;
    args.insert(args.end(), {"apply", profile});
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    // One line for each slot that failed, with the value sent and the value found, then one line
    // for the printer. All of it goes to stderr, and stdout stays empty.
    EXPECT_EQ(outcome.err, "dorvel: sim: apply slot 0 (setting 119) failed verification: wrote 7, read back 1\n"
                           "dorvel: sim: apply slot 3 (setting 122) failed verification: wrote 32, read back 5\n"
                           "dorvel: sim: apply failed: the values written could not all be verified\n");
    // The state cannot have moved between the two runs, as the fault drops the writes, so the JSON
    // run starts from the same 1 and 5.
    args.insert(args.begin(), "--json");
    const Outcome json = Dorvel(args);
    EXPECT_EQ(json.exitStatus, 1);
    // "result" is RESULT_OK because the printer accepted the write, while "ok" is false and the
    // state is "failed" because of the read-backs. "after" holds what was read back, 1 and 5, not
    // the 7 and 32 that were sent.
    EXPECT_EQ(Document(json.out), Expected(R"({"schema":1,"command":"apply","exit_status":1,"error":null,
        "interrupted":null,"profile":")" + profile + R"(","dry_run":false,"printers":[{"printer":null,
        "port":"sim","ok":false,"exit_status":1,"code":1,"result":"RESULT_OK","message":
        "the values written could not all be verified","elapsed_ms":0,"interrupted":false,"state":"failed",
        "before":{"0":1,"1":3,"3":5},"after":{"0":1,"1":3,"3":5},"changes":[{"slot":0,"setting":119,"before":1,
        "after":7,"verified":false,"read_back":1,"read_result":"RESULT_OK"},{"slot":3,"setting":122,"before":5,
        "after":32,"verified":false,"read_back":5,"read_result":"RESULT_OK"}],"may_be_in_setting_mode":false}]})"));
}

// On the built-in simulator too, a slot that cannot be read stops the
// write: its state file is not even made.
TEST_F(Apply, ASlotUnreadableOnTheBuiltInSimulatorStopsTheWrite) {
    // Setting 121 is slot 2. Slot 0 reads well and differs (1 against 7), so a write would have
    // something to do if the failed slot did not stop it.
    const std::string profile = Profile(R"({"dorvel_profile": 1, "slots": {"0": 7, "2": 9}})");
    const Outcome json = Dorvel({"--json", "--port", "sim", "--sim-state", dir.path() + "/state", "--sim-fault",
                                 "other-setting", "--sim-fault-setting", "121", "apply", profile});
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_EQ(Json::parse(json.out)["printers"][0]["state"], "failed");
    EXPECT_FALSE(FileExists(dir.path() + "/state"));
}

// What the test puts at the profile's path before it runs dorvel.
enum class Source { Text, Directory, Missing, FailedGet, Fifo };

// One profile that must be refused. text counts for Source::Text alone, and problem must match the
// message to its last character.
struct RefusedCase {
    const char *name;
    Source source;
    std::string text;     // Source::Text: the file's content
    std::string problem;  // after "dorvel: profile PATH: "
};

void PrintTo(const RefusedCase &value, std::ostream *out) { *out << value.name; }

// Apply is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class RefusedProfile : public Apply, public ::testing::WithParamInterface<RefusedCase> {};

// text with depth arrays opened and closed between before and after.
std::string Nested(const std::string &before, size_t depth, const std::string &after) {
    // A depth of 2 gives before, "[[]]" and after. The brackets are balanced, so the depth is the
    // one thing wrong with the result.
    return before + std::string(depth, '[') + std::string(depth, ']') + after;
}

// The column is that of the first bracket at depth 65. In the ignored key, 46 characters come
// first and one object is open, so it is the 64th bracket: 46 + 64 = 110. In the slot value, 37
// characters come first and two objects are open, so it is the 63rd: 37 + 63 = 100. A change to
// the text before the brackets moves these numbers.
const char *const kTooDeep = ": nested more than 64 deep (arrays and objects within one another); a profile nests 2 deep";

// A slot key has to be exactly one of these eight texts. "01" and "-0" are refused although they
// could be read as numbers.
const char *const kSlotRule = ": a slot is \"0\" to \"7\" (settings 119 to 126)";
// Starts with a space because it follows the value as the profile gave it, for example "65536 is
// not a value".
const char *const kValueRule = " is not a value: a value is a whole number from 0 to 65535";

TEST_P(RefusedProfile, IsNamedWithWhatIsWrongAndNothingIsSent) {
    const RefusedCase &refused = GetParam();
    // A real printer is running although no case should reach it: its log is the proof that
    // nothing was sent.
    Printer({});
    // The same path that Profile uses by default, so the cases that write a file land here. For
    // Source::Missing nothing is made, and the path names no file.
    std::string path = dir.path() + "/profile.json";
    switch (refused.source) {
    case Source::Text: Profile(refused.text); break;
    case Source::Directory: path = dir.path(); break;
    case Source::Missing: break;
    // As with the link to a FIFO, nothing writes to it, so an attempt to read it would block the
    // test.
    case Source::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    // The profile is the JSON that a failed get prints. That get runs on the built-in simulator,
    // not on the logged printer, so it adds no connection to the log checked at the end.
    case Source::FailedGet: {
        const Outcome failed = Dorvel({"--json", "--timeout", "200", "--port", "sim", "--sim-state",
                                       dir.path() + "/state", "--sim-fault", "no-reply", "get"});
        ASSERT_EQ(failed.exitStatus, 1);
        Profile(failed.out);
        break;
    }
    }
    // The same text is expected after "dorvel: " on stderr and as "error" in the JSON, so both
    // forms of output are held to one wording.
    const std::string message = "profile " + path + ": " + refused.problem;
    const Outcome outcome = Dorvel({"--port", Port(), "apply", path});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "dorvel: " + message + "\n");
    const Outcome json = Dorvel({"--json", "--port", Port(), "apply", "--dry-run", path});
    EXPECT_EQ(json.exitStatus, 2);
    // A refused profile still gives a complete document, with an empty list of printers. "profile"
    // is null and "dry_run" false here even though the command line had a path and --dry-run.
    EXPECT_EQ(Json::parse(json.out), Json({{"schema", 1},
                                           {"command", "apply"},
                                           {"exit_status", 2},
                                           {"error", message},
                                           {"interrupted", nullptr},
                                           {"profile", nullptr},
                                           {"dry_run", false},
                                           {"printers", Json::array()}}));
    // Nothing was sent: the one connection the printer saw is this get's.
    EXPECT_EQ(Dorvel({"--port", Port(), "get", "0"}).exitStatus, 0);
    // If either refused run had connected, the log would hold more than the two connection lines
    // that Commands(1) allows.
    EXPECT_EQ(Commands(1), "value request 119 -> 1\n");
}

// The cases go from text that is not JSON, through a wrong version and wrong slots, to wrong
// values and paths that are no regular file. 65536 and -1 are the first whole numbers outside the
// range at each end. SlotTwice matters because a plain parse would keep one of the two values
// without a word. The names become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Profiles, RefusedProfile,
    ::testing::Values(
        RefusedCase{"NotJson", Source::Text, "slot 0 = 7\n",
                    "not JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
                    "last read: 's'"},
        RefusedCase{"CutShort", Source::Text, "{\"dorvel_profile\": 1,\n \"slots\": {\"0\": 7\n",
                    "not JSON: parse error at line 3, column 1: syntax error while parsing object - unexpected end "
                    "of input; expected '}'"},
        RefusedCase{"Empty", Source::Text, "",
                    "not JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
                    "of input; expected '[', '{', or a literal"},
        RefusedCase{"NotAnObject", Source::Text, "[1, 2]", "not a profile: the document is an array, not an object"},
        RefusedCase{"NoVersion", Source::Text, R"({"slots": {"0": 7}})",
                    "\"dorvel_profile\" is missing: a profile is {\"dorvel_profile\": 1, \"slots\": {...}}"},
        RefusedCase{"Version2", Source::Text, R"({"dorvel_profile": 2, "slots": {"0": 7}})",
                    "\"dorvel_profile\" is 2: this dorvel reads profiles of version 1"},
        RefusedCase{"VersionAsText", Source::Text, R"({"dorvel_profile": "1", "slots": {"0": 7}})",
                    "\"dorvel_profile\" is \"1\": this dorvel reads profiles of version 1"},
        RefusedCase{"MissingSlots", Source::Text, R"({"dorvel_profile": 1})",
                    "\"slots\" is missing: a profile is {\"dorvel_profile\": 1, \"slots\": {\"0\": 7, ...}}"},
        RefusedCase{"SlotsNotAnObject", Source::Text, R"({"dorvel_profile": 1, "slots": [7]})",
                    "\"slots\" is an array, not an object of slot values"},
        RefusedCase{"SlotsOfSeveralPrinters", Source::Text, R"({"dorvel_profile": 1, "slots": null})",
                    "\"slots\" is null, not an object of slot values (a get of several printers gives no profile)"},
        RefusedCase{"EmptySlots", Source::Text, R"({"dorvel_profile": 1, "slots": {}})",
                    "\"slots\" is empty: a profile gives at least one slot"},
        RefusedCase{"Slot8", Source::Text, R"({"dorvel_profile": 1, "slots": {"0": 1, "8": 7}})",
                    std::string("slot \"8\"") + kSlotRule},
        RefusedCase{"Slot01", Source::Text, R"({"dorvel_profile": 1, "slots": {"01": 7}})",
                    std::string("slot \"01\"") + kSlotRule},
        RefusedCase{"SlotMinus0", Source::Text, R"({"dorvel_profile": 1, "slots": {"-0": 7}})",
                    std::string("slot \"-0\"") + kSlotRule},
        RefusedCase{"SlotTwice", Source::Text, R"({"dorvel_profile": 1, "slots": {"3": 7, "3": 8}})",
                    "the key \"3\" is given twice in one object"},
        RefusedCase{"Value65536", Source::Text, R"({"dorvel_profile": 1, "slots": {"0": 65536}})",
                    std::string("slot \"0\": 65536") + kValueRule},
        RefusedCase{"ValueMinus1", Source::Text, R"({"dorvel_profile": 1, "slots": {"0": -1}})",
                    std::string("slot \"0\": -1") + kValueRule},
        RefusedCase{"Value7Point5", Source::Text, R"({"dorvel_profile": 1, "slots": {"0": 7.5}})",
                    std::string("slot \"0\": 7.5") + kValueRule},
        RefusedCase{"ValueAsText", Source::Text, R"({"dorvel_profile": 1, "slots": {"0": "7"}})",
                    std::string("slot \"0\": \"7\"") + kValueRule},
        RefusedCase{"ValueTrue", Source::Text, R"({"dorvel_profile": 1, "slots": {"0": true}})",
                    std::string("slot \"0\": true") + kValueRule},
        RefusedCase{"ValueNull", Source::Text, R"({"dorvel_profile": 1, "slots": {"5": null}})",
                    std::string("slot \"5\": null") + kValueRule},
        // 200 000 levels, which would exhaust the stack of a parser or
        // writer that recurses, even where the key is ignored.
        RefusedCase{"NestedDeepInAnIgnoredKey", Source::Text,
                    Nested(R"({"dorvel_profile": 1, "slots": {"0": 7}, "x": )", 200000, "}"),
                    std::string("line 1, column 110") + kTooDeep},
        RefusedCase{"NestedDeepAsASlotValue", Source::Text,
                    Nested(R"({"dorvel_profile": 1, "slots": {"0": )", 200000, "}}"),
                    std::string("line 1, column 100") + kTooDeep},
        RefusedCase{"AGetThatFailed", Source::FailedGet, "",
                    "the output of a dorvel command that failed (\"exit_status\": 1), not a profile"},
        RefusedCase{"ADirectory", Source::Directory, "", "not a regular file (a directory)"},
        RefusedCase{"AFifo", Source::Fifo, "", "not a regular file (a FIFO)"},
        RefusedCase{"AMissingFile", Source::Missing, "", "no such file"}),
    [](const ::testing::TestParamInfo<RefusedCase> &param) { return std::string(param.param.name); });

// The profile itself is 40 characters and 1048576 spaces follow, which makes 1048616 bytes. Spaces
// after the document are valid JSON, so the size is the one reason left to refuse it.
TEST_F(Apply, AProfileLargerThanOneMebibyteIsRefused) {
    // Valid JSON, but padded past the bound.
    const std::string path =
        Profile("{\"dorvel_profile\": 1, \"slots\": {\"0\": 7}}" + std::string(1024 * 1024, ' '));
    const Outcome outcome = Dorvel({"--port", "sim", "--sim-state", dir.path() + "/state", "apply", path});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err, "dorvel: profile " + path + ": larger than 1048576 bytes, too large for a profile\n");
    // The refusal comes before the simulator is used, so no state file appears.
    EXPECT_FALSE(FileExists(dir.path() + "/state"));
}

TEST_F(Apply, StandardInputIsNamedSo) {
    // The document has neither version 1 nor any slots, and the message speaks of the version:
    // that is checked first. An error calls the source "standard input", while the JSON of a run
    // that succeeds gives "-" as the profile.
    const Outcome outcome =
        dorvel_cli_test::Run("/bin/sh", {"-c", "echo '{\"dorvel_profile\": 3}' | \"$0\" \"$@\"", DORVEL_BINARY,
                                         "--port", "sim", "--sim-state", dir.path() + "/state", "apply", "-"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err,
              "dorvel: profile standard input: \"dorvel_profile\" is 3: this dorvel reads profiles of version 1\n");
}

// A pipe named by its path (/dev/stdin, a shell's <(...) as /dev/fd/N) is
// no file: the message says to use -. Nothing is opened.
TEST_F(Apply, APipeNamedByPathIsRefusedSayingToUseStandardInput) {
    const std::string profile = R"({"dorvel_profile": 1, "slots": {"0": 7}})";
    // In both scripts the path comes after "$@", whose last argument is "apply". The second opens
    // a process substitution as descriptor 3 and names it by its path.
    for (const auto &[script, path] : std::vector<std::pair<std::string, std::string>>{
             {"echo '" + profile + "' | \"$0\" \"$@\" /dev/stdin", "/dev/stdin"},
             {"exec \"$0\" \"$@\" /dev/fd/3 3< <(echo '" + profile + "')", "/dev/fd/3"},
         }) {
        SCOPED_TRACE(path);
        // Process substitution is not part of the POSIX shell, so this test asks for bash where
        // the others use /bin/sh.
        const Outcome outcome = dorvel_cli_test::Run(
            "/bin/bash", {"-c", script, DORVEL_BINARY, "--port", "sim:" + dir.path() + "/state", "apply"});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.out, "");
        // A FIFO made in a folder is reported as "not a regular file (a FIFO)". These paths lead
        // to a pipe without a name of its own, and the message adds the advice to use -.
        EXPECT_EQ(outcome.err,
                  "dorvel: profile " + path + ": is a pipe, not a regular file: use - for standard input\n");
        EXPECT_FALSE(FileExists(dir.path() + "/state"));
    }
}

TEST_F(Apply, CommandLineNeedsTheProfile) {
    const Outcome outcome = Dorvel({"--json", "apply"});
    EXPECT_EQ(outcome.exitStatus, 2);
    // The error names the missing argument and points to the help. With --json, stdout must still
    // carry a document, and it names the command although its arguments were incomplete.
    EXPECT_EQ(outcome.err, "dorvel: profile is required (see dorvel --help)\n");
    EXPECT_EQ(Json::parse(outcome.out)["command"], "apply");
}

}  // namespace
}  // namespace dorvel_cli_test
