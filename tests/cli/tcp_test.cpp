// dorvel against dorvel-printer-sim over TCP on loopback.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

TEST(Tcp, GetSetGetAndRing) {
    SimulatorProcess printer({});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome first = Dorvel({"--port", port, "get"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, GetText(port, FactoryValues()));

    const Outcome set = Dorvel({"--port", port, "set", "2=513", "7=0"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out, port + ": slot 2  setting 121  value 513  verified\n" + port +
                           ": slot 7  setting 126  value 0  verified\n");
    const Outcome again = Dorvel({"--port", port, "get"});
    EXPECT_EQ(again.out, GetText(port, {1, 3, 513, 5, 1, 0, 4, 0}));

    const Outcome ring = Dorvel({"--port", port, "ring", "0x10", "200"});
    EXPECT_EQ(ring.exitStatus, 0) << ring.err;
    EXPECT_EQ(ring.out, port + ": ring command sent (first 0x10, second 0xC8)\n");
}

TEST(Tcp, InitialValuesOfTheSimulatorAreRead) {
    SimulatorProcess printer({"--set", "119=65535", "--set", "126=12345"});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome outcome = Dorvel({"--port", port, "get", "0", "7"});
    EXPECT_EQ(outcome.out, port + ": slot 0  setting 119  value 65535\n" + port + ": slot 7  setting 126  value 12345\n");
}

struct TcpFaultCase {
    const char *name;
    std::vector<std::string> simulatorArgs;
    std::vector<std::string> dorvelArgs;
    int exitStatus;
    const char *message;
};

void PrintTo(const TcpFaultCase &value, std::ostream *out) { *out << value.name; }


class TcpFault : public ::testing::TestWithParam<TcpFaultCase> {};

TEST_P(TcpFault, EndsInBoundedTimeWithTheResult) {
    SimulatorProcess printer(GetParam().simulatorArgs);
    ASSERT_TRUE(printer.started());
    std::vector<std::string> args = {"--port", printer.PortArgument(), "--timeout", "400"};
    args.insert(args.end(), GetParam().dorvelArgs.begin(), GetParam().dorvelArgs.end());
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    EXPECT_LT(outcome.elapsedMs, 8000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TcpFault,
    ::testing::Values(
        TcpFaultCase{"NoReply", {"--no-reply"}, {"get", "1"}, 1, "RESULT_NO_REPLY (-64)"},
        TcpFaultCase{"SetNoReply", {"--no-reply"}, {"set", "1=1"}, 1, "RESULT_NO_REPLY (-64)"},
        // 37 20 0D: an answer, but no acknowledgement of the setting mode.
        TcpFaultCase{"SetNoAcknowledgement", {"--garbled"}, {"set", "1=1"}, 1, "RESULT_COMMUNICATION_ERROR (-50)"},
        TcpFaultCase{"ReplyForAnotherSetting", {"--other-setting"}, {"get"}, 1, "RESULT_COMMUNICATION_ERROR (-50)"},
        TcpFaultCase{"ConnectionDropped", {"--drop-after", "1"}, {"get"}, 1, "RESULT_PORT_ERROR (-60)"},
        // The two parts of a split reply are 200 ms apart, far more than the
        // idle gap that ends a reply on TCP.
        TcpFaultCase{"ReplyCutByALongPause", {"--split-reply", "4"}, {"get", "0"}, 1, "RESULT_BAD_REPLY (-9991)"}),
    [](const ::testing::TestParamInfo<TcpFaultCase> &param) { return std::string(param.param.name); });

TEST(Tcp, GetOfAllEightPrintsTheSlotsReadWhenOneFails) {
    SimulatorProcess printer({"--other-setting", "--fault-setting", "126", "--set", "119=65535"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome = Dorvel({"--port", printer.PortArgument(), "get"});
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string all = GetText(printer.PortArgument(), {65535, 3, 2, 5, 1, 0, 4, 10});
    EXPECT_EQ(outcome.out, all.substr(0, all.find(printer.PortArgument() + ": slot 7")));
    EXPECT_EQ(outcome.err.rfind("dorvel: " + printer.PortArgument() +
                                    ": get slot 7 (setting 126) failed: RESULT_COMMUNICATION_ERROR (-50): ",
                                0),
              0U)
        << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST(Tcp, PrinterCodeIsThatOfTheLastFailedSlot) {
    // Slot 0 gets a reply for another setting, slot 1 is read, then the
    // printer drops the connection, so slot 2 fails with a port error: the
    // printer's code is slot 2's, as one library call with all the flags
    // would have returned.
    SimulatorProcess printer({"--other-setting", "--fault-setting", "119", "--drop-after", "2"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome = Dorvel({"--json", "--timeout", "300", "--port", printer.PortArgument(), "get", "0", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.out.find("\"ok\":false,\"exit_status\":1,\"code\":-60,\"result\":\"RESULT_PORT_ERROR\""),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("\"settings\":[{\"slot\":1,\"setting\":120,\"value\":3}],\"failed\":[{\"slot\":0,"
                               "\"setting\":119,\"code\":-50,\"result\":\"RESULT_COMMUNICATION_ERROR\""),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("{\"slot\":2,\"setting\":121,\"code\":-60,\"result\":\"RESULT_PORT_ERROR\""),
              std::string::npos)
        << outcome.out;
}

TEST(Tcp, LongerGapGathersASplitReply) {
    SimulatorProcess printer({"--split-reply", "4"});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    const Outcome outcome = Dorvel({"--port", port, "--gap", "1000", "get", "0", "1"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, port + ": slot 0  setting 119  value 1\n" + port + ": slot 1  setting 120  value 3\n");
}

TEST(Tcp, RefusedConnectionIsAPortFailure) {
    // A loopback port that nobody listens on: bound, then closed.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    close(probe);
    const std::string port = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const Outcome outcome = Dorvel({"--port", port, "get"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("connection refused by 127.0.0.1:"), std::string::npos) << outcome.err;
    EXPECT_LT(outcome.elapsedMs, 5000.0);
}

TEST(Tcp, Ipv6LoopbackInBrackets) {
    SimulatorProcess printer({"--address", "::1"});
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
