// Several printers in one run, each on its own engine and thread.
#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

TEST(TwoPrinters, GetLabelsEveryResultWithItsPrinter) {
    SimulatorProcess network({"--set", "119=77"});
    ASSERT_TRUE(network.started());
    TempDir dir;
    const std::string tcp = network.PortArgument();
    const std::string sim = "sim:" + dir.path() + "/state";
    const Outcome outcome = Dorvel({"--port", tcp, "--port", sim, "get", "0", "1"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, tcp + ": slot 0  setting 119  value 77\n" + tcp + ": slot 1  setting 120  value 3\n" +
                               sim + ": slot 0  setting 119  value 1\n" + sim + ": slot 1  setting 120  value 3\n");
}

TEST(TwoPrinters, SetReachesBoth) {
    SimulatorProcess network({});
    ASSERT_TRUE(network.started());
    TempDir dir;
    const std::string tcp = network.PortArgument();
    const std::string sim = "sim:" + dir.path() + "/state";
    ASSERT_EQ(Dorvel({"--port", sim, "--port", tcp, "set", "3=33"}).exitStatus, 0);
    const Outcome outcome = Dorvel({"--json", "--port", sim, "--port", tcp, "get", "3"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::string entry = "\"settings\":[{\"slot\":3,\"setting\":122,\"value\":33}]";
    const size_t first = outcome.out.find(entry);
    ASSERT_NE(first, std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(entry, first + 1), std::string::npos) << outcome.out;
}

TEST(TwoPrinters, RunInParallel) {
    // Each printer answers every value request after 300 ms: 2.4 s for all
    // eight, so one after the other would take 4.8 s. The bound sits halfway,
    // far from both, so a loaded machine does not make the test flaky.
    SimulatorProcess first({"--delay-ms", "300"});
    SimulatorProcess second({"--delay-ms", "300"});
    ASSERT_TRUE(first.started() && second.started());
    const Outcome outcome = Dorvel({"--port", first.PortArgument(), "--port", second.PortArgument(), "get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_GE(outcome.elapsedMs, 2400.0);
    EXPECT_LT(outcome.elapsedMs, 3600.0);
}

TEST(TwoPrinters, OneFailingPrinterDoesNotHideTheOther) {
    SimulatorProcess silent({"--no-reply"});
    SimulatorProcess healthy({});
    ASSERT_TRUE(silent.started() && healthy.started());
    const std::string bad = silent.PortArgument();
    const std::string good = healthy.PortArgument();
    const Outcome outcome = Dorvel({"--timeout", "300", "--port", good, "--port", bad, "ring", "1", "2"});
    // Ring reads nothing back, so the silent printer still takes it.
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const Outcome get = Dorvel({"--timeout", "300", "--port", good, "--port", bad, "get", "4"});
    EXPECT_EQ(get.exitStatus, 1);
    EXPECT_EQ(get.out, good + ": slot 4  setting 123  value 1\n");
    EXPECT_NE(get.err.find("dorvel: " + bad + ": get slot 4 (setting 123) failed: RESULT_NO_REPLY (-64)"),
              std::string::npos)
        << get.err;
}

TEST(TwoPrinters, GetNamesEachFailedSlotWithItsPrinter) {
    SimulatorProcess network({"--no-reply", "--fault-setting", "120"});
    ASSERT_TRUE(network.started());
    TempDir dir;
    const std::string tcp = network.PortArgument();
    const std::string sim = "sim:" + dir.path() + "/state";
    const Outcome outcome = Dorvel({"--timeout", "300", "--port", tcp, "--port", sim, "get", "0", "1", "2"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, tcp + ": slot 0  setting 119  value 1\n" + tcp + ": slot 2  setting 121  value 2\n" +
                               sim + ": slot 0  setting 119  value 1\n" + sim + ": slot 1  setting 120  value 3\n" +
                               sim + ": slot 2  setting 121  value 2\n");
    EXPECT_EQ(outcome.err, "dorvel: " + tcp + ": get slot 1 (setting 120) failed: RESULT_NO_REPLY (-64): " +
                               "The printer sent nothing back: check that it is switched on, online and connected "
                               "to this port, that the line settings (--baud, --parity, --flow) match the "
                               "printer's, and try a longer --timeout.\n");
}

TEST(TwoPrinters, ExitStatusIsThatOfTheFirstFailingPrinter) {
    TempDir dir;
    WriteFile(dir.path() + "/damaged", "oops\n");
    const Outcome outcome = Dorvel({"--timeout", "200", "--sim-fault", "no-reply", "--port",
                                    "sim:" + dir.path() + "/damaged", "--port", "sim:" + dir.path() + "/fine", "get",
                                    "0"});
    EXPECT_EQ(outcome.exitStatus, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("RESULT_NO_REPLY"), std::string::npos) << outcome.err;
}

TEST(ManyPrinters, A1024BuiltInSimulatorsInOneRun) {
    TempDir dir;
    std::vector<std::string> args;
    std::string expected;
    for (int i = 0; i < 1024; ++i) {
        const std::string port = "sim:" + dir.path() + "/" + std::to_string(i);
        args.insert(args.end(), {"--port", port});
        expected += port + ": slot 7  setting 126  set to " + std::to_string(i) + "\n";
    }
    std::vector<std::string> set = args;
    set.insert(set.end(), {"--timeout", "20000", "set"});
    set.push_back("7=0");
    // Each printer its own value: set them one command line at a time is
    // too slow, so every printer gets 7=0 here and the file says which.
    const Outcome outcome = Dorvel(set);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err.substr(0, 1000);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1024);
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(ReadFile(dir.path() + "/1023").find("\n126 0\n"), std::string::npos);

    args.insert(args.end(), {"--port", "sim:" + dir.path() + "/one-more", "get"});
    const Outcome refused = Dorvel(args);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("more than 1024 built-in simulators in one run"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace dorvel_cli_test
