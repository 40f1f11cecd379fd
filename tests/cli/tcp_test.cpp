// dorvel against dorvel-printer-sim over TCP on loopback.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "../lib/support/refusing_port.h"
#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// Starts a simulator process per test, hands its loopback port to dorvel and checks the exit
// status, the text on both outputs and, where waiting matters, the elapsed time. No simulator is
// shared, so a value set in one test cannot reach another. The order is the same throughout: start
// the process, check started(), then ask for its port argument. Faults with a simple outcome run
// through the TcpFault table, while tests of their own cover partial reads, split replies, host
// names, log contents and IPv6.
TEST(Tcp, GetSetGetAndRing) {
    SimulatorProcess printer({});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome first = Dorvel({"--port", port, "get"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, GetText(port, FactoryValues()));

    // Slot n is setting 119 + n, so slot 2 is reported as setting 121 and slot 7 as setting 126.
    const Outcome set = Dorvel({"--port", port, "set", "2=513", "7=0"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out, port + ": slot 2  setting 121  value 513  verified\n" + port +
                           ": slot 7  setting 126  value 0  verified\n");
    const Outcome again = Dorvel({"--port", port, "get"});
    // A new dorvel process reads the values back, so they must have been kept by the printer.
    // Positions 2 and 7 hold the new 513 and 0, and the other six are unchanged.
    EXPECT_EQ(again.out, GetText(port, {1, 3, 513, 5, 1, 0, 4, 0}));

    // One number is hexadecimal and the other decimal, to cover both notations. The output shows
    // both in hexadecimal: 200 is 0xC8.
    const Outcome ring = Dorvel({"--port", port, "ring", "0x10", "200"});
    EXPECT_EQ(ring.exitStatus, 0) << ring.err;
    EXPECT_EQ(ring.out, port + ": ring command sent (first 0x10, second 0xC8)\n");
}

TEST(Tcp, InitialValuesOfTheSimulatorAreRead) {
    // The simulator takes setting numbers where get takes slots: 119 is slot 0 and 126 is slot 7.
    // 65535 is the largest value that fits in 16 bits.
    SimulatorProcess printer({"--set", "119=65535", "--set", "126=12345"});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome outcome = Dorvel({"--port", port, "get", "0", "7"});
    EXPECT_EQ(outcome.out, port + ": slot 0  setting 119  value 65535\n" + port + ": slot 7  setting 126  value 12345\n");
}

// One fault of the simulator, the dorvel command that meets it and the outcome expected from the
// pair.
struct TcpFaultCase {
    const char *name;
    std::vector<std::string> simulatorArgs;
    std::vector<std::string> dorvelArgs;
    int exitStatus;
    // Searched for anywhere in the error output, so it need not be the whole line.
    const char *message;
};

// Makes GoogleTest show the name of a failing case in place of its bytes. It must stay in the
// namespace of TcpFaultCase to be found.
void PrintTo(const TcpFaultCase &value, std::ostream *out) { *out << value.name; }


class TcpFault : public ::testing::TestWithParam<TcpFaultCase> {};

TEST_P(TcpFault, EndsInBoundedTimeWithTheResult) {
    SimulatorProcess printer(GetParam().simulatorArgs);
    ASSERT_TRUE(printer.started());
    // The port and the timeout go ahead of the command, whose words are appended from the case.
    std::vector<std::string> args = {"--port", printer.PortArgument(), "--timeout", "400"};
    args.insert(args.end(), GetParam().dorvelArgs.begin(), GetParam().dorvelArgs.end());
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    // Far above the 400 ms timeout on purpose: the check is that dorvel does not hang, and a slow
    // machine should not fail it.
    EXPECT_LT(outcome.elapsedMs, 8000.0);
}

// Every case expects 1, because the connection itself is made; 3 belongs to a port that cannot be
// opened. RingNoReply shows that ring first reads slot 0 and sends nothing if that read fails.
// ConnectionDropped needs a get of several slots, since the first request is still answered.
INSTANTIATE_TEST_SUITE_P(
    Faults, TcpFault,
    ::testing::Values(
        TcpFaultCase{"NoReply", {"--fault", "no-reply"}, {"get", "1"}, 1, "RESULT_NO_REPLY (-64)"},
        TcpFaultCase{"RingNoReply", {"--fault", "no-reply"}, {"ring", "1", "1"}, 1,
                     "ring command not sent: the read of slot 0 (setting 119) that shows whether the printer "
                     "answers failed: RESULT_NO_REPLY (-64)"},
        TcpFaultCase{"SetNoReply", {"--fault", "no-reply"}, {"set", "1=1"}, 1, "RESULT_NO_REPLY (-64)"},
        // 37 20 0D: an answer, but no acknowledgement of the setting mode.
        TcpFaultCase{"SetNoAcknowledgement", {"--fault", "garbled"}, {"set", "1=1"}, 1, "RESULT_COMMUNICATION_ERROR (-50)"},
        TcpFaultCase{"ReplyForAnotherSetting", {"--fault", "other-setting"}, {"get"}, 1, "RESULT_COMMUNICATION_ERROR (-50)"},
        TcpFaultCase{"ConnectionDropped", {"--drop-after", "1"}, {"get"}, 1, "RESULT_PORT_ERROR (-60)"},
        // The two parts of a split reply are 200 ms apart, far more than the
        // idle gap that ends a reply on TCP.
        TcpFaultCase{"ReplyCutByALongPause", {"--split-reply", "4"}, {"get", "0"}, 1, "RESULT_BAD_REPLY (-9991)"}),
    [](const ::testing::TestParamInfo<TcpFaultCase> &param) { return std::string(param.param.name); });

TEST(Tcp, GetOfAllEightPrintsTheSlotsReadWhenOneFails) {
    // Limiting the fault to setting 126 lets slots 0 to 6 succeed, so the failure comes after
    // seven good reads.
    SimulatorProcess printer({"--fault", "other-setting", "--fault-setting", "126", "--set", "119=65535"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome = Dorvel({"--port", printer.PortArgument(), "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string all = GetText(printer.PortArgument(), {65535, 3, 2, 5, 1, 0, 4, 10});
    // The expected output is the full listing cut off where the line of slot 7 would begin.
    EXPECT_EQ(outcome.out, all.substr(0, all.find(printer.PortArgument() + ": slot 7")));
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // explanation after the code open.
    EXPECT_EQ(outcome.err.rfind("dorvel: " + printer.PortArgument() +
                                    ": get slot 7 (setting 126) failed: RESULT_COMMUNICATION_ERROR (-50): ",
                                0),
              0U)
        << outcome.err;
    // One newline means that the failure is reported in a single line, with no summary after it.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST(Tcp, PrinterCodeIsThatOfTheLastFailedSlot) {
    // Slot 0 gets a reply for another setting, slot 1 is read, then the
    // printer drops the connection, so slot 2 fails with a port error: the
    // printer's code is slot 2's, as one library call with all the flags
    // would have returned.
    SimulatorProcess printer({"--fault", "other-setting", "--fault-setting", "119", "--drop-after", "2"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome = Dorvel({"--json", "--timeout", "300", "--port", printer.PortArgument(), "get", "0", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // The printer's own code is -60 from slot 2, although slot 0 failed earlier with -50.
    EXPECT_NE(outcome.out.find("\"ok\":false,\"exit_status\":1,\"code\":-60,\"result\":\"RESULT_PORT_ERROR\""),
              std::string::npos)
        << outcome.out;
    // Slot 1 is listed as read even though the slots on both sides of it failed. The failed list
    // begins with slot 0, in the order of the command line.
    EXPECT_NE(outcome.out.find("\"settings\":[{\"slot\":1,\"setting\":120,\"value\":3}],\"failed\":[{\"slot\":0,"
                               "\"setting\":119,\"code\":-50,\"result\":\"RESULT_COMMUNICATION_ERROR\""),
              std::string::npos)
        << outcome.out;
    // Looked for separately because the text between the two failed entries is not part of what
    // this test fixes.
    EXPECT_NE(outcome.out.find("{\"slot\":2,\"setting\":121,\"code\":-60,\"result\":\"RESULT_PORT_ERROR\""),
              std::string::npos)
        << outcome.out;
}

TEST(Tcp, LongerGapGathersASplitReply) {
    SimulatorProcess printer({"--split-reply", "4"});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    // A gap of 1000 ms outlasts the 200 ms pause between the two parts, so they count as one
    // reply. With the default gap the same simulator gives RESULT_BAD_REPLY in the
    // ReplyCutByALongPause case.
    const Outcome outcome = Dorvel({"--port", port, "--gap", "1000", "get", "0", "1"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, port + ": slot 0  setting 119  value 1\n" + port + ": slot 1  setting 120  value 3\n");
}

TEST(Tcp, RefusedConnectionIsAPortFailure) {
    const dorvel_test_support::RefusingLoopbackPort refusing;
    // A port of 0 would mean that no refusing port was obtained, and the rest would then test
    // nothing useful.
    ASSERT_NE(refusing.port(), 0U);
    const std::string port = "tcp://" + refusing.Address();
    const Outcome outcome = Dorvel({"--port", port, "get"});
    // 3 sets a port that could not be opened apart from a printer that was reached but failed,
    // which gives 1.
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("connection refused by 127.0.0.1:"), std::string::npos) << outcome.err;
    EXPECT_LT(outcome.elapsedMs, 5000.0);
}

TEST(Tcp, HostNameIsLookedUp) {
    SimulatorProcess printer({});
    ASSERT_TRUE(printer.started());
    const std::string numeric = printer.PortArgument();  // tcp://127.0.0.1:N
    const std::string port = "tcp://localhost" + numeric.substr(numeric.rfind(':'));
    const Outcome outcome = Dorvel({"--port", port, "get", "1"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The output repeats the port as it was given, with the name and not the address it was
    // resolved to.
    EXPECT_EQ(outcome.out, port + ": slot 1  setting 120  value 3\n");
}

// A name server that never answers: a UDP socket on 127.0.0.77 that reads
// nothing, named by a resolv.conf bound over /etc/resolv.conf in a private
// mount namespace (root only; skipped elsewhere). The resolver alone would
// wait 5 s twice.
TEST(Tcp, NameServerThatNeverAnswersCostsTheTimeout) {
    const char *const unshare = "/usr/bin/unshare";
    if (!FileExists(unshare)) {
        GTEST_SKIP() << "no unshare";
    }
    // SOCK_CLOEXEC keeps the socket out of the programs started below, so this test alone decides
    // how long it stays open.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(0x7F00004DU);  // 127.0.0.77
    // Port 53 is a privileged port, so an ordinary user normally fails here. The socket is closed
    // first because GTEST_SKIP returns from the test.
    if (bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(silent);
        GTEST_SKIP() << "cannot listen on 127.0.0.77:53 (not root?)";
    }
    TempDir dir;
    const std::string resolver = dir.path() + "/resolv.conf";
    WriteFile(resolver, "nameserver 127.0.0.77\noptions timeout:5 attempts:2\n");
    const std::string mount = "mount --bind " + resolver + " /etc/resolv.conf";
    // Tries the mount on its own first, so that a system which forbids it skips the test instead
    // of failing the checks on dorvel. The namespace ends with this process, which is why each
    // later run mounts again.
    if (dorvel_cli_test::Run(unshare, {"-m", "sh", "-c", mount}).exitStatus != 0) {
        close(silent);
        GTEST_SKIP() << "no private mount namespace here";
    }
    const Outcome outcome =
        dorvel_cli_test::Run(unshare, {"-m", "sh", "-c",
                      mount + " && exec " DORVEL_BINARY " --timeout 300 --port tcp://printer.dorvel-test.example get"});
    // A name that cannot be looked up counts as a port that was not opened, hence 3.
    EXPECT_EQ(outcome.exitStatus, 3) << outcome.err;
    EXPECT_EQ(outcome.err, "dorvel: tcp://printer.dorvel-test.example: get failed: no answer for the host name "
                           "printer.dorvel-test.example within 300 ms: check the name server (or give the printer's "
                           "address), or try a longer --timeout.\n");
    // Below the 5 s of a single resolver attempt, so passing means that the 300 ms timeout ended
    // the lookup and not the resolver.
    EXPECT_LT(outcome.elapsedMs, 3000.0);
    // A signal ends a lookup with a long timeout at once.
    const Outcome stopped = RunSignalled(
        unshare,
        {"-m", "sh", "-c", mount + " && exec " DORVEL_BINARY " --timeout 8000 --port tcp://printer.dorvel-test.example get"},
        Signals{"", 300, {SIGTERM}, 0});
    // The socket has to stay open until both runs are over. Without it the loopback would reject
    // the queries at once, and the lookup would fail early instead of waiting.
    close(silent);
    // 128 plus the number of SIGTERM, 15. The exec in the command puts dorvel in the shell's
    // place, so the signal and the exit status are dorvel's own.
    EXPECT_EQ(stopped.exitStatus, 143) << stopped.err;
    // Half of the 8000 ms timeout, so the signal and not the timeout must have ended the run.
    EXPECT_LT(stopped.elapsedMs, 4000.0);
    EXPECT_EQ(stopped.err, "dorvel: tcp://printer.dorvel-test.example: interrupted by SIGTERM before any slot was "
                           "read\ndorvel: interrupted by SIGTERM\n");
}

TEST(Tcp, SilentPrinterCostsOneTimeout) {
    TempDir dir;
    const std::string log = dir.path() + "/printer.log";
    SimulatorProcess printer(PrinterFault("no-reply"), log);
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    // Eight slots at 500 ms each would take at least 4 s: less is one
    // timeout, and the printer's log shows the one request.
    const Outcome outcome = Dorvel({"--timeout", "500", "--port", port, "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // The lower bound shows that dorvel did wait out the timeout for slot 0 before it gave up on
    // the others.
    EXPECT_GE(outcome.elapsedMs, 500.0);
    EXPECT_LT(outcome.elapsedMs, 4000.0);
    const std::string printed = SettledLog(log);
    // The first and the last match coincide if there is one request or none. The next check rules
    // out none and shows that it was for setting 119.
    EXPECT_EQ(printed.find(": value request "), printed.rfind(": value request ")) << printed;
    EXPECT_NE(printed.find(": value request 119 "), std::string::npos) << printed;
    EXPECT_EQ(outcome.out, "");
    // The slots that were never asked for are named in one line, so nobody takes them for seven
    // separate failures.
    EXPECT_NE(outcome.err.find("dorvel: " + port + ": get slots 1, 2, 3, 4, 5, 6, 7 (settings 120, 121, 122, 123, 124, "
                               "125, 126) not read: the printer did not answer slot 0\n"),
              std::string::npos)
        << outcome.err;
}

TEST(Tcp, SetWithoutModeEnterAcknowledgementWarnsOfTheSettingMode) {
    TempDir dir;
    const std::string log = dir.path() + "/printer.log";
    // 37 20 0D: an answer, but no acknowledgement of the setting mode.
    SimulatorProcess printer(PrinterFault("garbled"), log);
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome outcome = Dorvel({"--timeout", "400", "--port", port, "set", "1=1"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find("dorvel: " + port + ": set failed: RESULT_COMMUNICATION_ERROR (-50): "),
              std::string::npos)
        << outcome.err;
    // The warning comes on top of the failure itself, because dorvel cannot tell from such an
    // answer whether the printer changed its mode.
    EXPECT_NE(outcome.err.find("dorvel: " + port + ": the printer may be left in its setting mode, where it prints "
                               "nothing: run the set again once the line works, or switch the printer off and on\n"),
              std::string::npos)
        << outcome.err;
    // Shows that the warning has a ground: the request to enter the mode did arrive, although its
    // answer was unusable.
    EXPECT_NE(SettledLog(log).find("mode-enter"), std::string::npos) << "mode-enter did reach the printer";
}

TEST(Tcp, Ipv6LoopbackInBrackets) {
    // The brackets keep the colons of the address apart from the one before the port. Port 0 lets
    // the system choose a free one, which PortArgument then reports.
    SimulatorProcess printer({"--listen", "[::1]:0"});
    // A failed start is taken as a lack of IPv6 here and skips the test, unlike the IPv4 tests,
    // where it is an error.
    if (!printer.started()) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    const std::string port = printer.PortArgument();  // tcp://[::1]:N
    const Outcome outcome = Dorvel({"--port", port, "get", "5"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, port + ": slot 5  setting 124  value 0\n");
}

}  // namespace
}  // namespace dorvel_cli_test
