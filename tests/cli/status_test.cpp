// dorvel status: one read of slot 0 per printer, the table and the JSON
// document, and the exit status of a fleet.
#include <nlohmann/json.hpp>

#include "../lib/support/refusing_port.h"
#include "cli_test_support.h"
#include "table_cells.h"

namespace dorvel_cli_test {
namespace {

// Runs dorvel with the status command and compares its exit status, table, JSON and the printer's
// log with exact expectations. The Fleet fixture owns the four printers, SetUp turns them into
// port arguments, and Args lists them in a fixed order that the row and entry indexes of the tests
// depend on. ReadTable splits the table back into cells, while the JSON is parsed and checked key
// by key. StatusExit reuses the same fixture with other selections and orders of ports. The two
// tests at the end need no fleet.
const char *const kNoReplyMessage =
    "RESULT_NO_REPLY (-64): The printer sent nothing back: check that it is switched on, online and connected to "
    "this port, that the line settings (--baud, --parity, --flow) match the printer's, and try a longer --timeout.";

// Matches do not overlap, because the search resumes behind the match just found: "aa" occurs
// twice in "aaaa". The part must not be empty, since the position would then never advance and the
// loop would not end.
size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Four printers at once: one that answers (slot 0 holds 7), one that never
// answers, a connection refused, and a built-in simulator.
class Fleet : public ::testing::Test {
protected:
    // A failed assertion here is fatal, so the test body does not run with half of the port
    // strings unset. The strings are built here because the addresses are known only once the
    // members have been constructed.
    void SetUp() override {
        ASSERT_TRUE(answering_.started() && silent_.started());
        refused_ = refusing_.Address();
        ASSERT_FALSE(refused_.empty());
        good = answering_.PortArgument();
        bad = silent_.PortArgument();
        closed = "tcp://" + refused_;
        sim = "sim:" + dir_.path() + "/state";
    }

    // The order good, bad, closed, sim gives table rows 1 to 4, below the header, and JSON entries
    // 0 to 3. Options passed in first stay ahead of the ports, and the command word comes last.
    std::vector<std::string> Args(std::vector<std::string> first) const {
        for (const std::string &port : {good, bad, closed, sim}) {
            first.push_back("--port");
            first.push_back(port);
        }
        first.push_back("status");
        return first;
    }

    // Members are initialised in the order of their declaration: log_ needs the path of dir_, and
    // answering_ needs log_. Destruction runs in reverse, so the simulator processes go before the
    // directory that holds their log.
    TempDir dir_;
    const std::string log_ = dir_.path() + "/printer.log";
    // Setting 119 is what slot 0 reads. The value 7 differs from the 1 that the built-in simulator
    // reports, so mixed-up rows would show.
    SimulatorProcess answering_{{"--set", "119=7"}, log_};
    SimulatorProcess silent_{PrinterFault("no-reply")};
    const dorvel_test_support::RefusingLoopbackPort refusing_;
    std::string refused_;
    std::string good, bad, closed, sim;
};

TEST_F(Fleet, TableHasARowPerPrinterInOrderAndTheFirstFailureDecides) {
    // The silent printer stands before the refused one, so the run ends with its 1 and not with
    // the 3 of the refused connection.
    const Outcome outcome = Dorvel(Args({"--timeout", "300"}));
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const TableText table = ReadTable(outcome.out);
    // One header and four printers make five rows. This has to be a fatal check, because the lines
    // below index into the rows.
    ASSERT_EQ(table.rows.size(), 5U) << outcome.out;
    EXPECT_EQ(table.rows[0], (Cells{"PRINTER", "PORT", "STATE", "DETAIL"}));
    ASSERT_EQ(table.rows[1].size(), 4U) << outcome.out;
    // The first three cells are compared exactly and the detail separately, because the detail
    // holds a measured time that changes from run to run.
    EXPECT_EQ((Cells{table.rows[1][0], table.rows[1][1], table.rows[1][2]}), (Cells{"-", good, "answering"}));
    // regex_match has to cover the whole cell, so "slot 0 = 7, 12.3 ms" passes while a second
    // decimal or trailing text fails.
    EXPECT_TRUE(std::regex_match(table.rows[1][3], std::regex(R"(slot 0 = 7, [0-9]+\.[0-9] ms)")))
        << table.rows[1][3];
    EXPECT_EQ(table.rows[2], (Cells{"-", bad, "not answering", "RESULT_NO_REPLY (-64)"}));
    // This long text comes back as a single cell because it holds no two spaces in a row, which is
    // where ReadTable splits.
    EXPECT_EQ(table.rows[3], (Cells{"-", closed, "not opened",
                                    "connection refused by " + refused_ + ": nothing listens there. Check the "
                                    "address and the port (9100 is the usual one) and that the printer's network "
                                    "interface is on."}));
    ASSERT_EQ(table.rows[4].size(), 4U) << outcome.out;
    EXPECT_EQ((Cells{table.rows[4][0], table.rows[4][1], table.rows[4][2]}), (Cells{"-", sim, "answering"}));
    EXPECT_TRUE(std::regex_match(table.rows[4][3], std::regex(R"(slot 0 = 1, [0-9]+\.[0-9] ms)")))
        << table.rows[4][3];
    // Comparing whole vectors with the header's checks the number of cells as well as the column
    // where each begins.
    for (const std::vector<size_t> &starts : table.starts) {
        EXPECT_EQ(starts, table.starts[0]) << "columns not aligned:\n" << outcome.out;
    }
}

TEST_F(Fleet, OneValueRequestPerStatus) {
    ASSERT_EQ(Dorvel({"--port", good, "status"}).exitStatus, 0);
    const std::string log = SettledLog(log_);
    // The longer text of the next check contains this one, so a count of 1 for both means that the
    // single request was the one for setting 119.
    EXPECT_EQ(Count(log, "value request"), 1U) << log;
    EXPECT_EQ(Count(log, "value request 119 -> 7"), 1U) << log;
    // Reading a status must not put the printer into its setting mode.
    EXPECT_EQ(Count(log, "mode-enter"), 0U) << log;
}

TEST_F(Fleet, JsonHasEveryKeyOfEveryEntryInOrder) {
    const Outcome outcome = Dorvel(Args({"--json", "--timeout", "300"}));
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    ASSERT_EQ(outcome.out.back(), '\n');
    // The first newline is also the last character, so the document takes exactly one line.
    ASSERT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one line";
    // ordered_json keeps the keys in the order of the text. The default json type sorts them by
    // name, which would make the order checks below meaningless.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(outcome.out);
    std::vector<std::string> keys;
    for (const auto &item : document.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "command", "exit_status", "error", "interrupted", "printers"}));
    EXPECT_EQ(document["schema"], 1);
    EXPECT_EQ(document["command"], "status");
    EXPECT_EQ(document["exit_status"], 1);
    // Failures of single printers appear in their own entries, so the document's own error stays
    // null although the exit status is 1.
    EXPECT_TRUE(document["error"].is_null());
    EXPECT_TRUE(document["interrupted"].is_null());
    const nlohmann::ordered_json &printers = document["printers"];
    ASSERT_EQ(printers.size(), 4U);
    const std::vector<std::string> entryKeys = {"printer", "port",        "ok",          "exit_status",
                                                "code",    "result",      "message",     "elapsed_ms",
                                                "interrupted", "answering", "value"};
    for (const auto &entry : printers) {
        std::vector<std::string> names;
        for (const auto &item : entry.items()) {
            names.push_back(item.key());
        }
        EXPECT_EQ(names, entryKeys) << entry.dump();
        EXPECT_TRUE(entry["printer"].is_null());
        EXPECT_EQ(entry["interrupted"], false);
    }
    // The ones that answered: their value and a time of their read.
    for (const auto &[index, port, value] : {std::tuple<size_t, std::string, int>{0, good, 7}, {3, sim, 1}}) {
        const auto &entry = printers[index];
        EXPECT_EQ(entry["port"], port);
        EXPECT_EQ(entry["ok"], true);
        EXPECT_EQ(entry["exit_status"], 0);
        // The code is the library's result, where 1 is RESULT_OK, and must not be confused with
        // the exit status, where success is 0.
        EXPECT_EQ(entry["code"], 1);
        EXPECT_EQ(entry["result"], "RESULT_OK");
        EXPECT_TRUE(entry["message"].is_null());
        EXPECT_TRUE(entry["elapsed_ms"].is_number());
        EXPECT_GE(entry["elapsed_ms"].get<double>(), 0.0);
        EXPECT_EQ(entry["answering"], true);
        EXPECT_EQ(entry["value"], value);
    }
    const auto &silent = printers[1];
    EXPECT_EQ(silent["port"], bad);
    EXPECT_EQ(silent["ok"], false);
    EXPECT_EQ(silent["exit_status"], 1);
    EXPECT_EQ(silent["code"], -64);
    EXPECT_EQ(silent["result"], "RESULT_NO_REPLY");
    EXPECT_EQ(silent["message"], kNoReplyMessage);
    // The bound lies 50 ms below the 300 ms timeout, which leaves room for timer differences but
    // still rules out giving up early.
    EXPECT_GE(silent["elapsed_ms"].get<double>(), 250.0) << "waited its --timeout";
    EXPECT_EQ(silent["answering"], false);
    EXPECT_TRUE(silent["value"].is_null());
    const auto &refused = printers[2];
    EXPECT_EQ(refused["port"], closed);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["exit_status"], 3);
    // No read took place on a port that was not opened, so the code, the result and the elapsed
    // time are null, and the message alone tells the reason.
    EXPECT_TRUE(refused["code"].is_null());
    EXPECT_TRUE(refused["result"].is_null());
    EXPECT_EQ(refused["message"], "connection refused by " + refused_ +
                                      ": nothing listens there. Check the address and the port (9100 is the usual "
                                      "one) and that the printer's network interface is on.");
    EXPECT_TRUE(refused["elapsed_ms"].is_null());
    EXPECT_EQ(refused["answering"], false);
    EXPECT_TRUE(refused["value"].is_null());
}

// The exit status of a status run: 0 all answer, 1 reached but silent, 3
// not opened; with several, the first printer that failed.
struct ExitCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char *name;
    std::vector<std::string> ports;  // "GOOD", "BAD", "CLOSED", "SIM" stand for the fleet's
    int exitStatus;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExitCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const ExitCase &value, std::ostream *out) { *out << value.name; }

class StatusExit : public Fleet, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(StatusExit, IsThatOfTheFirstPrinterThatFailed) {
    std::vector<std::string> args = {"--timeout", "300"};
    for (const std::string &port : GetParam().ports) {
        args.push_back("--port");
        // The words are replaced here because the cases are built before any fixture exists and
        // its addresses are known. Other text is passed on unchanged, such as the device path in
        // MissingDevice.
        args.push_back(port == "GOOD" ? good : port == "BAD" ? bad : port == "CLOSED" ? closed
                     : port == "SIM" ? sim : port);
    }
    args.push_back("status");
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus) << outcome.out << outcome.err;
    // A printer that fails still gets its row: three ports give four rows with the header.
    EXPECT_EQ(ReadTable(outcome.out).rows.size(), GetParam().ports.size() + 1) << outcome.out;
}

// RefusedFirst and SilentFirst hold the same two failures in opposite order and expect 3 and 1, so
// neither the highest nor the last status would satisfy both.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusExit,
    ::testing::Values(ExitCase{"AllAnswer", {"GOOD", "SIM"}, 0}, ExitCase{"OneSilent", {"GOOD", "BAD"}, 1},
                      ExitCase{"RefusedFirst", {"CLOSED", "BAD", "GOOD"}, 3},
                      ExitCase{"SilentFirst", {"BAD", "CLOSED"}, 1},
                      ExitCase{"MissingDevice", {"SIM", "/dev/ttyDORVEL-none"}, 3}),
    [](const ::testing::TestParamInfo<ExitCase> &param) { return std::string(param.param.name); });

TEST(Status, BuiltInSimulatorThatDoesNotAnswer) {
    TempDir dir;
    const std::string sim = "sim:" + dir.path() + "/state";
    const Outcome outcome = Dorvel({"--timeout", "200", "--sim-fault", "no-reply", "--port", sim, "status"});
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    // Columns are as wide as their longest cell plus two spaces. For a port of 20 characters, PORT
    // and 18 spaces make 22, which is 20 + 2.
    EXPECT_EQ(outcome.out, "PRINTER  PORT" + std::string(sim.size() - 2, ' ') + "STATE          DETAIL\n" +
                               "-        " + sim + "  not answering  RESULT_NO_REPLY (-64)\n");
    EXPECT_EQ(outcome.err, "");
}

TEST(Status, RefusedCommandLineSendsNothing) {
    const Outcome outcome = Dorvel({"status", "extra"});
    // A command line that is refused has its own exit status, 2, apart from 1 for a silent printer
    // and 3 for a port not opened.
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "dorvel: unexpected argument 'extra' (see dorvel --help)\n");
}

}  // namespace
}  // namespace dorvel_cli_test
