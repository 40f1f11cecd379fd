// Each URI form of dorvel_port_open and its errors, and the query options.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../lib/support/refusing_port.h"
#include "port_test_support.h"

namespace dorvel_port_test {
namespace {

// One refused open: the URI, the code it must give and the whole text of the error. ExpectRefused
// compares the text for equality, so rewording a message of the library means changing its row
// here.
struct Refusal {
    std::string uri;
    int32_t code;
    std::string message;
};

// GoogleTest builds a new fixture for each test, so message_ starts empty and dir_ is the test's
// own. Within one test both are shared by the opens, which is how one open can find a state file
// that another left or still holds.
class UriTest : public ::testing::Test {
protected:
    // Opens uri (with options); on failure the port is null and the code
    // and message are kept.
    int32_t Open(const std::string &uri, const DorvelPortOptions *options = nullptr) {
        // A null start would let the failure check pass even if the call never touched the
        // pointer. The address of the fixture is just a handy value that is not null, and it is
        // not followed.
        DorvelPort *port = reinterpret_cast<DorvelPort *>(this);  // must be set to null on failure
        const int32_t code = dorvel_port_open(uri.c_str(), options, &port);
        if (code == DORVEL_PORT_OK) {
            EXPECT_NE(port, nullptr);
            EXPECT_NE(dorvel_port_api(port), nullptr);
            // Closed at once, so that a later open of the same state file in the test doesn't find
            // it held.
            EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
        } else {
            EXPECT_EQ(port, nullptr) << uri;
            // Copied into a string, so the text outlives later calls into the library. A
            // successful open leaves message_ as it was.
            message_ = dorvel_port_last_error();
        }
        return code;
    }
    // Opens through Open, then reads the message_ it stored. If the open succeeds, message_ still
    // has the text of an earlier failure, so the code is what shows that nothing was refused. Both
    // checks are EXPECTs, so the remaining rows of a table still run.
    void ExpectRefused(const Refusal &refusal) {
        EXPECT_EQ(Open(refusal.uri), refusal.code) << refusal.uri;
        EXPECT_EQ(message_, refusal.message) << refusal.uri;
    }

    ScratchDir dir_;
    std::string message_;
};

TEST_F(UriTest, OpensTheSimulatorOnItsStateFileAndPlainSimOnTheDefaultOne) {
    EXPECT_EQ(Open("sim:" + dir_.File("state")), DORVEL_PORT_OK);
    const char *old = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may make the pointer from getenv invalid. Afterwards old serves
    // only to tell whether the variable was set.
    const std::string saved = old != nullptr ? old : "";
    // Plain "sim" takes its state file from under this folder, so the test stays away from the
    // user's own state.
    setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    BuzzerSetting setting{};
    // An EXPECT and not an ASSERT: an early return would skip the restoring below and leave later
    // tests in this process with the changed variable.
    EXPECT_EQ(ReadThrough("sim", 0x01, setting), RESULT_OK);
    if (old != nullptr) {
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        // Unset and empty differ for getenv, so a variable that was not there is removed and not
        // set to "".
        unsetenv("XDG_STATE_HOME");
    }
    // Nothing was written: no state file is left behind, and the folder
    // made for it is the only trace.
    EXPECT_EQ(access((dir_.path() + "/dorvel/sim-state").c_str(), F_OK), -1);
    // Without this check the one above would also pass if the simulator had used some other
    // folder.
    EXPECT_EQ(access((dir_.path() + "/dorvel").c_str(), F_OK), 0);
}

TEST_F(UriTest, OpensATcpPortOnLoopbackInEachForm) {
    // The three queries are none, a decimal number, and two options with a hexadecimal one: 0x1F4
    // is 500.
    for (const std::string query : {"", "timeout=500", "gap=3&timeout=0x1F4"}) {
        LoopbackPeer peer([](int) {});
        EXPECT_EQ(Open(peer.Uri(query)), DORVEL_PORT_OK) << query << ": " << message_;
    }
    LoopbackPeer peer([](int) {});
    // The host is a name here, so opening has to look it up before it connects.
    EXPECT_EQ(Open("tcp://localhost:" + std::to_string(peer.port())), DORVEL_PORT_OK) << message_;
}

TEST_F(UriTest, OpensAPseudoTerminalAsASerialLineWithItsLineOptions) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    // A pseudo-terminal stands in for serial hardware. This is an ASSERT because without it name
    // stays empty and the opens below would have no device.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string path = name;
    // The bare path, with no "serial:" before it, must be taken for a serial device too.
    EXPECT_EQ(Open(path), DORVEL_PORT_OK) << message_;
    EXPECT_EQ(Open("serial:" + path + "?baud=19200&parity=even&data-bits=7&stop-bits=2&flow=rtscts&gap=4"),
              DORVEL_PORT_OK)
        << message_;
    // 12345 lies within the option's range of 50 to 4000000, so the query is accepted and the
    // refusal comes from setting up the line. That is why the message ends with the path and
    // doesn't start with the URI, as query errors do.
    ExpectRefused({"serial:" + path + "?baud=12345", DORVEL_PORT_ERR_ARGUMENT,
                   "the baud rate 12345 is not supported on " + path});
    // "dtrdsr" is a valid word of the flow option; it is this line that cannot do it.
    ExpectRefused({"serial:" + path + "?flow=dtrdsr", DORVEL_PORT_ERR_ARGUMENT,
                   "DTR/DSR flow control is not available on " + path});
    // Both ends stay open until the last open is done, since closing the master hangs up the
    // terminal and its path goes away.
    close(slave);
    close(master);
}

TEST_F(UriTest, RefusesWhatNamesNoPort) {
    // The common end of the messages for a URI of no known form.
    const std::string transports =
        "unknown transport; use sim, sim:FILE, tcp://HOST[:PORT], a serial device such as /dev/ttyUSB0 (or "
        "serial:PATH), or a USB printer device such as /dev/usb/lp0 (or usblp:PATH)";
    // Each message is the URI, ": " and the reason, so "sim:" gives "sim::" and the empty URI
    // starts with the colon. "simulator" shows that "sim" is not matched as a mere prefix, and
    // "sim:?timeout=5" that the query is cut off before the file name is looked for. The TCP ports
    // 0 and 65536 lie just outside 1 to 65535, and an empty one after the colon is refused, not
    // replaced by a default.
    const std::vector<Refusal> cases = {
        {"", DORVEL_PORT_ERR_ARGUMENT, ": " + transports},
        {"ftp://192.0.2.1", DORVEL_PORT_ERR_ARGUMENT, "ftp://192.0.2.1: " + transports},
        {"simulator", DORVEL_PORT_ERR_ARGUMENT, "simulator: " + transports},
        {"sim:", DORVEL_PORT_ERR_ARGUMENT, "sim:: no state file after 'sim:'"},
        {"sim:?timeout=5", DORVEL_PORT_ERR_ARGUMENT, "sim:?timeout=5: no state file after 'sim:'"},
        {"tcp://", DORVEL_PORT_ERR_ARGUMENT, "tcp://: no host name"},
        {"tcp://:9100", DORVEL_PORT_ERR_ARGUMENT, "tcp://:9100: no host name"},
        {"tcp://[::1", DORVEL_PORT_ERR_ARGUMENT, "tcp://[::1: missing ']' after the IPv6 address"},
        {"tcp://[::1]9100", DORVEL_PORT_ERR_ARGUMENT, "tcp://[::1]9100: expected ':PORT' after ']'"},
        {"tcp://::1:9100", DORVEL_PORT_ERR_ARGUMENT,
         "tcp://::1:9100: write an IPv6 address in brackets, as tcp://[::1]:9100"},
        {"tcp://192.0.2.1:0", DORVEL_PORT_ERR_ARGUMENT,
         "tcp://192.0.2.1:0: the TCP port must be a number from 1 to 65535"},
        {"tcp://192.0.2.1:65536", DORVEL_PORT_ERR_ARGUMENT,
         "tcp://192.0.2.1:65536: the TCP port must be a number from 1 to 65535"},
        {"tcp://192.0.2.1:", DORVEL_PORT_ERR_ARGUMENT,
         "tcp://192.0.2.1:: the TCP port must be a number from 1 to 65535"},
        {"serial:", DORVEL_PORT_ERR_ARGUMENT, "serial:: no device after 'serial:'"},
        {"usblp:", DORVEL_PORT_ERR_ARGUMENT, "usblp:: no device after 'usblp:'"},
    };
    for (const Refusal &refusal : cases) {
        ExpectRefused(refusal);
    }
}

// A device that is not there, and what is no device of the port's kind
// (refused before it is opened, so that nothing is written to it).
TEST_F(UriTest, SaysWhichDeviceIsMissingOrOfAnotherKind) {
    // Only a name: the file is not created, so that opening it fails with the system's "No such
    // file or directory".
    const std::string missing = dir_.File("ttyUSB9");
    const std::string file = dir_.File("lp0");
    WriteFile(file, "");
    // A missing path gives NOT_FOUND, while one that exists but is of the wrong kind gives
    // ARGUMENT. The two /dev paths without a prefix must be sorted to a printer or serial device
    // by their names alone. The list is not const because rows may be added below.
    std::vector<Refusal> cases = {
        {"serial:" + missing, DORVEL_PORT_ERR_NOT_FOUND, "cannot open " + missing + ": No such file or directory"},
        {"usblp:" + missing, DORVEL_PORT_ERR_NOT_FOUND, "cannot open " + missing + ": No such file or directory"},
        {"/dev/usb/lp-dorvel-test", DORVEL_PORT_ERR_NOT_FOUND,
         "cannot open /dev/usb/lp-dorvel-test: No such file or directory"},
        {"/dev/ttyDorvelTest", DORVEL_PORT_ERR_NOT_FOUND, "cannot open /dev/ttyDorvelTest: No such file or directory"},
        {"serial:" + dir_.path(), DORVEL_PORT_ERR_ARGUMENT, dir_.path() + " is not a serial device (a directory)"},
        {"serial:" + file, DORVEL_PORT_ERR_ARGUMENT, file + " is not a serial device (a regular file)"},
        {"usblp:" + file, DORVEL_PORT_ERR_ARGUMENT, file + " is not a printer device (a regular file)"},
    };
    // Where sysfs names /dev/null (the memory devices' class), it is refused
    // before it is opened; without sysfs the open tells it is no terminal.
    if (access("/sys/dev/char/1:3", F_OK) == 0) {
        // 1:3 is the device number of /dev/null on Linux, major and minor, under which sysfs lists
        // it. The message names the class found there, so these rows only hold where sysfs is
        // mounted.
        cases.push_back({"serial:/dev/null", DORVEL_PORT_ERR_ARGUMENT,
                         "/dev/null is not a serial device (a character device of the class mem)"});
        cases.push_back({"usblp:/dev/null", DORVEL_PORT_ERR_ARGUMENT,
                         "/dev/null is not a printer device (a character device of the class mem)"});
    }
    for (const Refusal &refusal : cases) {
        ExpectRefused(refusal);
    }
    EXPECT_EQ(ReadFile(file), "") << "nothing was written";
}

TEST_F(UriTest, ARefusedConnectionSaysSoWithoutAdvice) {
    const dorvel_test_support::RefusingLoopbackPort refusing;
    // Port 0 would be turned down by the URI parser, and the connection would not be tried at all.
    ASSERT_NE(refusing.port(), 0U);
    const std::string where = refusing.Address();
    ExpectRefused({"tcp://" + where, DORVEL_PORT_ERR_REFUSED, "connection refused by " + where + ": nothing listens there"});
    // The same text with a timeout given shows that a refusal is told apart from a wait that ran
    // out, and that the query is no part of the address named.
    ExpectRefused({"tcp://" + where + "?timeout=300", DORVEL_PORT_ERR_REFUSED,
                   "connection refused by " + where + ": nothing listens there"});
}

TEST_F(UriTest, RefusesAStateFileThatIsNoRegularFileOrIsDamaged) {
    ExpectRefused({"sim:" + dir_.path(), DORVEL_PORT_ERR_STATE,
                   "the simulator's state file " + dir_.path() + " is a directory, not a regular file"});
    const std::string damaged = dir_.File("damaged");
    // 119 is a valid setting but "seven" is no number, so the first line is the one reported.
    WriteFile(damaged, "119 seven\n");
    EXPECT_EQ(Open("sim:" + damaged), DORVEL_PORT_ERR_STATE);
    EXPECT_EQ(message_, "the simulator's state file " + damaged +
                            " is damaged at line 1 (expected \"SETTING VALUE\", setting 0..255, value 0..65535)");
}

TEST_F(UriTest, AStateFileInUseIsBusyOnceTheQueryTimeoutHasPassed) {
    const std::string state = "sim:" + dir_.File("state");
    // Opened directly and not through Open, which would close the port again and free the state
    // file.
    DorvelPort *holder = nullptr;
    ASSERT_EQ(dorvel_port_open(state.c_str(), nullptr, &holder), DORVEL_PORT_OK);
    // The query's timeout wins over the record's.
    DorvelPortOptions options;
    // Fills the whole record, its size included, before one field is changed; a record with a
    // wrong size is refused.
    dorvel_port_options_init(&options);
    options.timeout_ms = 60000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(state + "?timeout=50", &options), DORVEL_PORT_ERR_BUSY);
    // The limit lies between the two timeouts, 50 ms and 60000 ms, with ample room for a slow
    // machine: only a wait by the record's timeout would pass 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(message_, "state file busy: another port holds the simulator's state file " + dir_.File("state") +
                            " (waited 50 ms)");
    EXPECT_EQ(dorvel_port_close(holder), DORVEL_PORT_OK);
    // The same URI opens now, so closing the holder has released the file.
    EXPECT_EQ(Open(state + "?timeout=50", &options), DORVEL_PORT_OK);
}

TEST_F(UriTest, RefusesUnknownMisplacedRepeatedAndOutOfRangeOptions) {
    const std::string sim = "sim:" + dir_.File("state");
    LoopbackPeer peer([](int) {});
    const std::string tcp = peer.Uri();
    // This file is not created, so the row using it also shows that a misplaced option is reported
    // before a missing device.
    const std::string usb = "usblp:" + dir_.File("lp0");
    // A bad value repeats its option after the URI, hence "?timeout=0: timeout=0:". Most numbers
    // are one step outside their range, such as 0 and 600001 for 1 to 600000, or 129 for 0 to 128,
    // so a limit moved by one is noticed. A lone "?" or a trailing "&" leaves an empty option,
    // which is an error. The /dev/null rows expect errors about the query and not the device, so
    // the query must be checked first.
    const std::vector<Refusal> cases = {
        {sim + "?", DORVEL_PORT_ERR_ARGUMENT, sim + "?: '' is not an option; write NAME=VALUE, joined by '&'"},
        {sim + "?timeout", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?timeout: 'timeout' is not an option; write NAME=VALUE, joined by '&'"},
        {sim + "?timeout=5&", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?timeout=5&: '' is not an option; write NAME=VALUE, joined by '&'"},
        {sim + "?=5", DORVEL_PORT_ERR_ARGUMENT, sim + "?=5: '=5' is not an option; write NAME=VALUE, joined by '&'"},
        {sim + "?colour=red", DORVEL_PORT_ERR_ARGUMENT, sim + "?colour=red: unknown option 'colour'"},
        {sim + "?Timeout=5", DORVEL_PORT_ERR_ARGUMENT, sim + "?Timeout=5: unknown option 'Timeout'"},
        {sim + "?gap=5", DORVEL_PORT_ERR_ARGUMENT, sim + "?gap=5: the option 'gap' does not apply to a sim port"},
        {sim + "?baud=9600", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?baud=9600: the option 'baud' does not apply to a sim port"},
        {tcp + "?baud=9600", DORVEL_PORT_ERR_ARGUMENT,
         tcp + "?baud=9600: the option 'baud' does not apply to a tcp port"},
        {tcp + "?fault=busy", DORVEL_PORT_ERR_ARGUMENT,
         tcp + "?fault=busy: the option 'fault' does not apply to a tcp port"},
        {usb + "?parity=even", DORVEL_PORT_ERR_ARGUMENT,
         usb + "?parity=even: the option 'parity' does not apply to a usblp port"},
        {"serial:/dev/null?reply-delay=5", DORVEL_PORT_ERR_ARGUMENT,
         "serial:/dev/null?reply-delay=5: the option 'reply-delay' does not apply to a serial port"},
        {sim + "?timeout=1&timeout=2", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?timeout=1&timeout=2: the option 'timeout' is given twice"},
        {sim + "?timeout=0", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?timeout=0: timeout=0: the value must be a number from 1 to 600000"},
        {sim + "?timeout=600001", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?timeout=600001: timeout=600001: the value must be a number from 1 to 600000"},
        {sim + "?timeout=-1", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?timeout=-1: timeout=-1: the value must be a number from 1 to 600000"},
        {tcp + "?gap=10001", DORVEL_PORT_ERR_ARGUMENT,
         tcp + "?gap=10001: gap=10001: the value must be a number from 0 to 10000"},
        {"serial:/dev/null?baud=49", DORVEL_PORT_ERR_ARGUMENT,
         "serial:/dev/null?baud=49: baud=49: the value must be a number from 50 to 4000000"},
        {"serial:/dev/null?data-bits=9", DORVEL_PORT_ERR_ARGUMENT,
         "serial:/dev/null?data-bits=9: data-bits=9: the value must be a number from 5 to 8"},
        {"serial:/dev/null?stop-bits=3", DORVEL_PORT_ERR_ARGUMENT,
         "serial:/dev/null?stop-bits=3: stop-bits=3: the value must be a number from 1 to 2"},
        {"serial:/dev/null?parity=high", DORVEL_PORT_ERR_ARGUMENT,
         "serial:/dev/null?parity=high: parity=high: the value must be none, odd, even, mark or space"},
        {"serial:/dev/null?flow=cts", DORVEL_PORT_ERR_ARGUMENT,
         "serial:/dev/null?flow=cts: flow=cts: the value must be none, xonxoff, rtscts or dtrdsr"},
        {sim + "?fault=melt", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?fault=melt: fault=melt: the value must be no-reply, other-setting, garbled, busy or ignore-writes"},
        {sim + "?fault-setting=256", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?fault-setting=256: fault-setting=256: the value must be a number from 0 to 255"},
        {sim + "?reply-delay=60001", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?reply-delay=60001: reply-delay=60001: the value must be a number from 0 to 60000"},
        {sim + "?split-reply=129", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?split-reply=129: split-reply=129: the value must be a number from 0 to 128"},
        {sim + "?clamp-writes=65536", DORVEL_PORT_ERR_ARGUMENT,
         sim + "?clamp-writes=65536: clamp-writes=65536: the value must be a number from 0 to 65535"},
    };
    for (const Refusal &refusal : cases) {
        ExpectRefused(refusal);
    }
    // Nothing was made for the refused simulator ports.
    EXPECT_EQ(access(dir_.File("state").c_str(), F_OK), -1);
}

TEST_F(UriTest, RefusesBadOptionRecords) {
    const std::string sim = "sim:" + dir_.File("state");
    DorvelPortOptions options;
    dorvel_port_options_init(&options);
    options.timeout_ms = 0;
    EXPECT_EQ(Open(sim, &options), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_EQ(message_, "dorvel_port_open: the timeout 0 ms is not from 1 to 600000");
    // The record is set up afresh before each case, so that just one field is wrong and the
    // message can only be about that one.
    dorvel_port_options_init(&options);
    // -1 is accepted as a gap, so -2 is the first value below what is allowed.
    options.gap_ms = -2;
    EXPECT_EQ(Open(sim, &options), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_EQ(message_, "dorvel_port_open: the gap -2 ms is not from 0 to 10000 (or -1)");
    dorvel_port_options_init(&options);
    options.size = 3;
    EXPECT_EQ(Open(sim, &options), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_EQ(message_, "dorvel_port_open: the options' size 3 is not one of this library (set it with "
                        "dorvel_port_options_init)");
    DorvelPort *port = nullptr;
    // Called directly, since Open takes a std::string and passes its own port pointer, and so can
    // give neither of the two nulls.
    EXPECT_EQ(dorvel_port_open(nullptr, nullptr, &port), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_STREQ(dorvel_port_last_error(), "dorvel_port_open: no URI (uri is null)");
    EXPECT_EQ(dorvel_port_open(sim.c_str(), nullptr, nullptr), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_STREQ(dorvel_port_last_error(), "dorvel_port_open: no place for the port (port is null)");
}

// The simulator's query options reach its printer.
TEST_F(UriTest, TheSimulatorsFaultsComeFromTheQuery) {
    const std::string sim = "sim:" + dir_.File("state");
    // Each line is a setting and its value. Reads with flag 0x01 bring setting 119 into Value[0],
    // and those with 0x02 bring 120 into Value[1].
    WriteFile(dir_.File("state"), "119 4\n120 300\n");
    BuzzerSetting setting{};
    // Hexadecimal again: 0x40 is 64 ms. The flags 0x03 ask for both values in one read.
    EXPECT_EQ(ReadThrough(sim + "?timeout=0x40", 0x03, setting), RESULT_OK);
    EXPECT_EQ(setting.Value[0], 4);
    EXPECT_EQ(setting.Value[1], 300);
    // No reply will come, so the short timeout is what the test spends waiting here.
    EXPECT_EQ(ReadThrough(sim + "?fault=no-reply&timeout=80", 0x01, setting), RESULT_NO_REPLY);
    // Only setting 120's replies are garbled.
    EXPECT_EQ(ReadThrough(sim + "?fault=garbled&fault-setting=120&timeout=80", 0x01, setting), RESULT_OK);
    EXPECT_EQ(setting.Value[0], 4);
    // Same URI as above, but now setting 120 is read, which the fault applies to. Any failure will
    // do; which one is not fixed here.
    EXPECT_NE(ReadThrough(sim + "?fault=garbled&fault-setting=120&timeout=80", 0x02, setting), RESULT_OK);
    // The reply comes late and in pieces, and must still be put together into the right values.
    EXPECT_EQ(ReadThrough(sim + "?split-reply=3&reply-delay=5", 0x03, setting), RESULT_OK);
    EXPECT_EQ(setting.Value[1], 300);

    DorvelPort *port = nullptr;
    // The fault is tied to setting 7, which this test doesn't touch, so the write below must
    // succeed in spite of it.
    ASSERT_EQ(dorvel_port_open((sim + "?clamp-writes=100&fault=other-setting&fault-setting=7").c_str(), nullptr,
                               &port),
              DORVEL_PORT_OK);
    DorvelHandle engine = Initialize(dorvel_port_api(port));
    BuzzerSetting write{};
    write.Value[1] = 250;
    // Flag 0x02 picks Value[1], which is setting 120.
    write.Flags = 0x02;
    // The clamp is silent: the write of 250 reports success although only 100 is stored.
    EXPECT_EQ(SetBuzzerSetting(engine, &write), RESULT_OK);
    // The engine works through the port's interface, so it is finished before the port is closed.
    Finalize(&engine);
    EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
    // Opened again without any fault: the 100 must come from the state file, where it has replaced
    // the 300 written at the start. This needs the port above closed, or the file would be busy.
    EXPECT_EQ(ReadThrough(sim, 0x02, setting), RESULT_OK);
    EXPECT_EQ(setting.Value[1], 100);
}

}  // namespace
}  // namespace dorvel_port_test
