// dorvel's serial transport on a pseudo-terminal served by
// dorvel-printer-sim --pty.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <tuple>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

TEST(Serial, GetSetGetAndRingOverAPseudoTerminal) {
    SimulatorProcess printer({"--pty"});
    ASSERT_TRUE(printer.started());
    const std::string device = printer.PortArgument();
    ASSERT_EQ(device.rfind("/dev/", 0), 0U) << device;
    const Outcome first = Dorvel({"--port", device, "--baud", "115200", "get"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, GetText(device, FactoryValues()));
    const Outcome set = Dorvel({"--port", "serial:" + device, "set", "0=4", "6=60000"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out, "serial:" + device + ": slot 0  setting 119  value 4  verified\nserial:" + device +
                           ": slot 6  setting 125  value 60000  verified\n");
    const Outcome again = Dorvel({"--port", device, "--baud", "19200", "--stop-bits", "2", "get", "0", "6"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(again.out, device + ": slot 0  setting 119  value 4\n" + device + ": slot 6  setting 125  value 60000\n");
    const Outcome ring = Dorvel({"--port", device, "ring", "7", "9"});
    EXPECT_EQ(ring.exitStatus, 0) << ring.err;
    EXPECT_EQ(ring.out, device + ": ring command sent (first 0x07, second 0x09)\n");
}

TEST(Serial, DeadLineEndsWithNoReplyInBoundedTime) {
    SimulatorProcess printer({"--pty", "--fault", "no-reply"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome = Dorvel({"--port", printer.PortArgument(), "--timeout", "300", "get", "0", "1"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find("RESULT_NO_REPLY (-64)"), std::string::npos) << outcome.err;
    EXPECT_LT(outcome.elapsedMs, 5000.0);
}

TEST(Serial, ReplyForAnotherSetting) {
    SimulatorProcess printer({"--pty", "--fault", "other-setting"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome = Dorvel({"--port", printer.PortArgument(), "get", "2"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find("RESULT_COMMUNICATION_ERROR (-50)"), std::string::npos) << outcome.err;
}

TEST(Serial, DeviceHeldByAnotherProgramIsBusy) {
    SimulatorProcess printer({"--pty"});
    ASSERT_TRUE(printer.started());
    const std::string device = printer.PortArgument();
    const int holder = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Outcome outcome = Dorvel({"--port", device, "get"});
    close(holder);
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("the device " + device + " is busy: another program has it open"), std::string::npos)
        << outcome.err;
}

TEST(Serial, MissingDeviceIsAPortFailure) {
    const Outcome outcome = Dorvel({"--port", "/dev/ttyDORVEL-none", "get"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("cannot open /dev/ttyDORVEL-none: No such file or directory"), std::string::npos)
        << outcome.err;
}

// A USB printer-class device is a plain character device read and written
// as it is; the simulator's pseudo-terminal, already in raw mode, stands in
// for one.
TEST(UsbPrinter, GetSetGetAndRingOverAPlainDevice) {
    SimulatorProcess printer({"--pty", "--set", "124=9"});
    ASSERT_TRUE(printer.started());
    const std::string device = "usblp:" + printer.PortArgument();
    const Outcome first = Dorvel({"--port", device, "get", "5"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, device + ": slot 5  setting 124  value 9\n");
    ASSERT_EQ(Dorvel({"--port", device, "set", "5=321"}).exitStatus, 0);
    EXPECT_EQ(Dorvel({"--port", device, "get", "5"}).out, device + ": slot 5  setting 124  value 321\n");
    EXPECT_EQ(Dorvel({"--port", device, "ring", "2", "2"}).exitStatus, 0);
}

TEST(UsbPrinter, DeadDeviceEndsWithNoReply) {
    SimulatorProcess printer({"--pty", "--fault", "no-reply"});
    ASSERT_TRUE(printer.started());
    const Outcome outcome =
        Dorvel({"--port", "usblp:" + printer.PortArgument(), "--timeout", "200", "set", "1=1"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find("RESULT_NO_REPLY (-64)"), std::string::npos) << outcome.err;
}

// A file or a device of another kind named as a serial line or a USB
// printer is refused before it is opened: exit 3, what it is, nothing
// written.
TEST(UsbPrinter, WhatIsNoDeviceOfItsKindIsRefusedAtOpen) {
    TempDir dir;
    const std::string file = dir.path() + "/lp0";
    WriteFile(file, "");
    for (const auto &[port, err] : std::vector<std::pair<std::string, std::string>>{
             {"usblp:" + file, "dorvel: usblp:" + file + ": get failed: " + file +
                                   " is not a printer device (a regular file). Name a USB printer device, such as "
                                   "/dev/usb/lp0 (dorvel ports lists them).\n"},
             {"serial:" + file, "dorvel: serial:" + file + ": get failed: " + file +
                                    " is not a serial device (a regular file). Name the device of a serial line, "
                                    "such as /dev/ttyUSB0 (dorvel ports lists them).\n"},
             {"usblp:" + dir.path(), "dorvel: usblp:" + dir.path() + ": get failed: " + dir.path() +
                                         " is not a printer device (a directory). Name a USB printer device, such as "
                                         "/dev/usb/lp0 (dorvel ports lists them).\n"},
         }) {
        SCOPED_TRACE(port);
        const Outcome outcome = Dorvel({"--port", port, "--timeout", "200", "get", "0"});
        EXPECT_EQ(outcome.exitStatus, 3);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, err);
    }
    EXPECT_EQ(ReadFile(file), "") << "nothing was written";
}

TEST(UsbPrinter, MissingDeviceIsAPortFailure) {
    const Outcome outcome = Dorvel({"--port", "/dev/usb/lp-dorvel-none", "ring", "1", "1"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_NE(outcome.err.find("cannot open /dev/usb/lp-dorvel-none"), std::string::npos) << outcome.err;
}

// A port's query wins over the command line's line options, which win over
// a printer's own in the configuration file: the baud rate -v reports.
TEST(Serial, TheQueryWinsOverTheCommandLineWhichWinsOverTheFile) {
    SimulatorProcess printer({"--pty"});
    ASSERT_TRUE(printer.started());
    const std::string device = printer.PortArgument();
    TempDir dir;
    const std::string config = dir.path() + "/config.toml";
    WriteFile(config, "[printer.plain]\nport = \"" + device + "\"\nbaud = 4800\n[printer.asked]\nport = \"serial:" +
                          device + "?baud=38400\"\nbaud = 4800\n");
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
        {{"--config", config, "-P", "plain"}, "plain", "4800"},
        {{"--config", config, "-P", "plain", "--baud", "9600"}, "plain", "9600"},
        {{"--config", config, "-P", "asked", "--baud", "9600"}, "asked", "38400"},
        {{"--port", "serial:" + device + "?baud=19200", "--baud", "9600"}, "serial:" + device + "?baud=19200",
         "19200"},
        {{"--port", device, "--baud", "57600"}, device, "57600"},
    };
    for (const auto &[options, label, baud] : cases) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-v", "get", "0"});
        const Outcome outcome = Dorvel(args);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("dorvel: " + label + ": opened the serial line " + device + " at " + baud +
                                   " baud\n"),
                  std::string::npos)
            << outcome.err;
    }
}

}  // namespace
}  // namespace dorvel_cli_test
