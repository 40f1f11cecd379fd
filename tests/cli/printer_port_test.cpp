// A printer's port as dorvel holds it, on its own: what the port library
// read (kind, path, host, baud, identity), its refusal in the library's
// words, the names of the kinds of device, and dorvel's advice on each
// failure the library words without any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_advice.h"
#include "printer_port.h"

namespace dorvel_cli {
namespace {

// Calls the code that holds a port and words its failures directly, without starting dorvel. Read
// takes the port's text, the options of the command line, a simulator state file and a string for
// the error; after a success the accessors give what was read. The device kind names are checked
// next. The last test passes a kind, a code and a message to WithAdvice and compares the sentence
// that comes back.
TEST(PrinterPort, IsWhatThePortLibraryReadWithTheLineOptions) {
    PrinterPort port;
    std::string error;
    // The port's own text sets the parity and the line options add the baud rate and the timeout,
    // both of which are seen below. text() stays as it was given, without the added options.
    ASSERT_TRUE(port.Read("serial:/dev/ttyS9?parity=even", "baud=19200&timeout=500&fault=busy", "", error)) << error;
    EXPECT_EQ(port.text(), "serial:/dev/ttyS9?parity=even");
    EXPECT_EQ(port.kind(), DORVEL_PORT_KIND_SERIAL);
    EXPECT_TRUE(port.IsDevice());
    EXPECT_EQ(port.path(), "/dev/ttyS9");
    EXPECT_EQ(port.baud(), 19200);
    EXPECT_EQ(port.identity(), "device /dev/ttyS9");
    // Asserted, since the next line reads through the pointer.
    ASSERT_NE(port.target(), nullptr);
    EXPECT_EQ(port.target()->timeout_ms, 500);

    PrinterPort network;
    // Where an option stands matters: baud in a tcp port's own text is refused, while in the line
    // options it does not stop the read below. Options of the command line can thus go with ports
    // of any of the kinds tried here.
    EXPECT_FALSE(network.Read("tcp://0x7f000001:9101?baud=4800", "", "", error));
    EXPECT_EQ(error, "tcp://0x7f000001:9101?baud=4800: the option 'baud' does not apply to a tcp port");
    ASSERT_TRUE(network.Read("tcp://0x7f000001:9101", "baud=4800", "", error)) << error;
    EXPECT_EQ(network.host(), "0x7f000001");
    EXPECT_EQ(network.tcpPort(), 9101U);
    // host() keeps the spelling that was given, while identity() has the address in dotted form:
    // the bytes 7f, 00, 00 and 01 are 127.0.0.1. Two spellings of one address can so be recognised
    // as the same printer.
    EXPECT_EQ(network.identity(), "printer 127.0.0.1 port 9101");
    EXPECT_FALSE(network.IsDevice());

    // The library would read the name only up to the NUL: /tmp/a.
    const std::string nul("sim:/tmp/a\0.x", 13);
    // The string was built with its length, 10 characters before the NUL, the NUL and 2 after it;
    // made from the literal alone it would end at the NUL and be accepted or refused as
    // sim:/tmp/a.
    EXPECT_FALSE(network.Read(nul, "", "", error));
    EXPECT_EQ(error, nul + ": a NUL byte in it: no port's name holds one");
    // A refused Read leaves the object as the last successful one made it, so the tcp port is
    // still there.
    EXPECT_EQ(network.text(), "tcp://0x7f000001:9101");

    PrinterPort sim;
    // A bare "sim" names no file, so the path comes from the third argument.
    ASSERT_TRUE(sim.Read("sim", "", "/tmp/dorvel-test-state", error)) << error;
    EXPECT_TRUE(sim.IsSimulator());
    EXPECT_EQ(sim.path(), "/tmp/dorvel-test-state");
    EXPECT_FALSE(DefaultSimState().empty());
}

TEST(PrinterPort, DeviceKindNames) {
    // These are the words that the ports command prints: the first two as the kind, the other two
    // as the state of a path that is something else.
    EXPECT_STREQ(DeviceKindName(DORVEL_PORT_KIND_SERIAL), "serial");
    EXPECT_STREQ(DeviceKindName(DORVEL_PORT_KIND_USBLP), "usb-printer");
    EXPECT_STREQ(NotOfKindName(DORVEL_PORT_KIND_SERIAL), "not a serial device");
    EXPECT_STREQ(NotOfKindName(DORVEL_PORT_KIND_USBLP), "not a printer device");
}

// The first three fields go into WithAdvice as they stand, and said is the complete text expected
// back, not just the advice.
struct Advised {
    int32_t kind;
    int32_t code;
    std::string message;
    std::string said;
};

// Each failure the port library reports, and what dorvel says of it.
TEST(PortAdvice, EachFailureGetsDorvelsAdvice) {
    const std::string d = "/dev/ttyUSB0";
    const std::string lp = "/dev/usb/lp0";
    const std::string state = "the simulator's state file /s";
    // The code alone does not choose the advice. DORVEL_PORT_ERR_TIMEOUT gives one text for a
    // silent printer, another for a silent name server and none for an interrupted connection, so
    // the wording of the message counts too. The kind decides as well: a permission failure names
    // the group dialout for a serial line, lp for a USB printer and no group for the simulator.
    // Advice is mostly appended, but the simulator's busy message is reworded: "another port"
    // becomes "another run of dorvel".
    const std::vector<Advised> cases = {
        {DORVEL_PORT_KIND_TCP, DORVEL_PORT_ERR_REFUSED, "connection refused by h:9100: nothing listens there",
         "connection refused by h:9100: nothing listens there. Check the address and the port (9100 is the usual "
         "one) and that the printer's network interface is on."},
        {DORVEL_PORT_KIND_TCP, DORVEL_PORT_ERR_TIMEOUT, "no answer from h:9100 within 500 ms",
         "no answer from h:9100 within 500 ms: check that the printer is on and on this network, or try a longer "
         "--timeout."},
        {DORVEL_PORT_KIND_TCP, DORVEL_PORT_ERR_TIMEOUT, "no answer for the host name h within 500 ms",
         "no answer for the host name h within 500 ms: check the name server (or give the printer's address), or "
         "try a longer --timeout."},
        {DORVEL_PORT_KIND_TCP, DORVEL_PORT_ERR_TIMEOUT, "the connection to h:9100 was interrupted",
         "the connection to h:9100 was interrupted"},
        {DORVEL_PORT_KIND_TCP, DORVEL_PORT_ERR_NOT_FOUND, "cannot find the host h: Name or service not known",
         "cannot find the host h: Name or service not known. Check the printer's host name or address."},
        {DORVEL_PORT_KIND_TCP, DORVEL_PORT_ERR_IO, "cannot connect to h:9100: Network is down",
         "cannot connect to h:9100: Network is down. Check the address and the network."},
        {DORVEL_PORT_KIND_SERIAL, DORVEL_PORT_ERR_NOT_FOUND, "cannot open " + d + ": No such file or directory",
         "cannot open " + d +
             ": No such file or directory. Check that the printer's cable is plugged in and the device name is "
             "right."},
        {DORVEL_PORT_KIND_SERIAL, DORVEL_PORT_ERR_PERMISSION, "cannot open " + d + ": Permission denied",
         "cannot open " + d + ": Permission denied. Check the device name and that you may use it (group dialout)."},
        {DORVEL_PORT_KIND_USBLP, DORVEL_PORT_ERR_PERMISSION, "cannot open " + lp + ": Permission denied",
         "cannot open " + lp + ": Permission denied. Check the device name and that you may use it (group lp)."},
        {DORVEL_PORT_KIND_SERIAL, DORVEL_PORT_ERR_BUSY, "the device " + d + " is busy: another program has it open",
         "the device " + d + " is busy: another program has it open. Close that program (or the other dorvel) and "
                             "try again."},
        {DORVEL_PORT_KIND_USBLP, DORVEL_PORT_ERR_BUSY,
         "the device " + lp + " is busy: another program (a print spooler?) has it open",
         "the device " + lp + " is busy: another program (a print spooler?) has it open. Stop that program and try "
                              "again."},
        {DORVEL_PORT_KIND_SERIAL, DORVEL_PORT_ERR_ARGUMENT, "cannot configure " + d + ": Invalid argument",
         "cannot configure " + d + ": Invalid argument. Check that the device supports these line settings."},
        {DORVEL_PORT_KIND_SERIAL, DORVEL_PORT_ERR_ARGUMENT, "the baud rate 12345 is not supported on " + d,
         "the baud rate 12345 is not supported on " + d},
        {DORVEL_PORT_KIND_SERIAL, DORVEL_PORT_ERR_ARGUMENT, "/f is not a serial device (a regular file)",
         "/f is not a serial device (a regular file). Name the device of a serial line, such as /dev/ttyUSB0 "
         "(dorvel ports lists them)."},
        {DORVEL_PORT_KIND_USBLP, DORVEL_PORT_ERR_ARGUMENT, "/d is not a printer device (a directory)",
         "/d is not a printer device (a directory). Name a USB printer device, such as /dev/usb/lp0 (dorvel ports "
         "lists them)."},
        {DORVEL_PORT_KIND_SIM, DORVEL_PORT_ERR_STATE, state + " is a directory, not a regular file",
         state + " is a directory, not a regular file: name a file with --sim-state FILE or --port sim:FILE."},
        {DORVEL_PORT_KIND_SIM, DORVEL_PORT_ERR_STATE,
         state + " is damaged at line 2 (expected \"SETTING VALUE\", setting 0..255, value 0..65535)",
         state + " is damaged at line 2 (expected \"SETTING VALUE\", setting 0..255, value 0..65535): fix or "
                 "delete the file."},
        {DORVEL_PORT_KIND_SIM, DORVEL_PORT_ERR_BUSY,
         "state file busy: another port holds the simulator's state file /s (waited 300 ms)",
         "state file busy: another run of dorvel holds the simulator's state file /s (waited 300 ms; --timeout to "
         "wait longer)"},
        {DORVEL_PORT_KIND_SIM, DORVEL_PORT_ERR_STATE,
         "no place for the built-in simulator's state file: XDG_STATE_HOME is not set, HOME is not set",
         "no place for the built-in simulator's state file: XDG_STATE_HOME is not set, HOME is not set: name a "
         "file with --sim-state FILE or --port sim:FILE."},
        {DORVEL_PORT_KIND_SIM, DORVEL_PORT_ERR_PERMISSION, "cannot read " + state + ": Permission denied",
         "cannot read " + state + ": Permission denied"},
    };
    for (const Advised &advised : cases) {
        // Messages without advice must come back unchanged, so some rows have the same text twice.
        // A failure prints both strings, which is enough to find its row.
        EXPECT_EQ(WithAdvice(advised.kind, advised.code, advised.message), advised.said);
    }
}

}  // namespace
}  // namespace dorvel_cli
