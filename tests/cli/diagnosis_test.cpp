// dorvel's diagnosis on stderr: -v (the port opened, each library call),
// --trace (every Send and Receive), -q (errors only).
#include <regex>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// The times made T, to compare whole lines.
std::string Untimed(const std::string &err) {
    // The newline is part of the pattern, so only a duration that ends a line is replaced: " in
    // 0.042 ms\n" becomes " in T ms\n".
    const std::string calls = std::regex_replace(err, std::regex(R"( in [0-9.]+ ms\n)"), " in T ms\n");
    // Trace lines carry their time right after the port. The run of spaces is matched too, so ":
    // 12.345 ms " and ": 0.007 ms " both become ": T ms ". Exactly three decimals are required,
    // and any other format stays as it is and fails the comparison.
    return std::regex_replace(calls, std::regex(R"(: +[0-9]+\.[0-9]{3} ms )"), ": T ms ");
}

TEST(Diagnosis, VerboseNamesThePortAndEachCall) {
    TempDir dir;
    const std::string state = dir.path() + "/state";
    const Outcome outcome = Dorvel({"-v", "--port", "sim", "--sim-state", state, "set", "0=7", "2=9"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // One library call writes both slots, then each slot is read back by a call of its own. A
    // slot's setting is 119 plus its number, so slot 2 shows as 121.
    EXPECT_EQ(Untimed(outcome.err),
              "dorvel: sim: opened the built-in simulated printer (values in " + state +
                  ")\n"
                  "dorvel: sim: SetBuzzerSetting 0=7,2=9: RESULT_OK (1) in T ms\n"
                  "dorvel: sim: GetBuzzerSetting slot 0 (setting 119): RESULT_OK (1) in T ms\n"
                  "dorvel: sim: GetBuzzerSetting slot 2 (setting 121): RESULT_OK (1) in T ms\n");
}

TEST(Diagnosis, TraceShowsEveryBytesOnThePort) {
    TempDir dir;
    // Without --no-verify the set would read slot 0 back and more traffic would follow the write.
    const Outcome outcome =
        Dorvel({"--trace", "--port", "sim", "--sim-state", dir.path() + "/state", "set", "--no-verify", "0=7"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The written value is in the fourth send: 77 is setting 119 in hexadecimal and 07 00 is the
    // value 7, low byte first.
    EXPECT_EQ(Untimed(outcome.err),
              "dorvel: sim: T ms send 11 byte(s): 1B 53 1D 54 00 1B 61 00 1B 21 00, status 0x00000000\n"
              "dorvel: sim: T ms send 8 byte(s): 1D 28 45 03 00 01 49 4E, status 0x00000000\n"
              "dorvel: sim: T ms receive 3 byte(s): 37 20 00, status 0x00000000\n"
              "dorvel: sim: T ms send 9 byte(s): 1D 28 45 04 00 05 77 07 00, status 0x00000000\n"
              "dorvel: sim: T ms send 9 byte(s): 1D 28 45 04 00 02 4F 55 54, status 0x00000000\n");
}

TEST(Diagnosis, TraceOverTcpShowsWaitsWithoutBytes) {
    SimulatorProcess printer(PrinterFault("no-reply"));
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome outcome = Dorvel({"--trace", "--timeout", "160", "--port", port, "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string untimed = Untimed(outcome.err);
    const std::string request = "dorvel: " + port + ": T ms send 7 byte(s): 1D 28 45 02 00 06 77, status 0x00000000\n";
    const std::string nothing = "dorvel: " + port + ": T ms receive 0 byte(s), status 0x80000003\n";
    std::string expected = request;
    for (int i = 0; i < 16; ++i) {
        expected += nothing;  // the library's 16 waits for a reply to start
    }
    // Only the start of stderr is compared, because the error report that follows the waits is not
    // this test's subject.
    EXPECT_EQ(untimed.substr(0, expected.size()), expected) << outcome.err;
}

TEST(Diagnosis, NothingWithoutTheOptions) {
    TempDir dir;
    const Outcome outcome = Dorvel({"--port", "sim", "--sim-state", dir.path() + "/state", "set", "0=7"});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace dorvel_cli_test
