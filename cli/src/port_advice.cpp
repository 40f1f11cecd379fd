/*
 * Extends a port failure's message with a hint, taken from the first row of a fixed table that
 * fits the kind, the code and the text. A simulator state file that is held is dealt with before
 * the table, since that message is reworded, not just extended. A message no row fits comes back
 * unchanged. Matching rests on the literal wording of the messages, so a rewording there loses the
 * hint without an error.
 */
#include "port_advice.h"

#include "dorvel_port.h"

namespace dorvel_cli {
namespace {

// One bit per kind, so that a single row can serve several, as kSerial | kUsb does.
constexpr uint32_t kTcp = 1U << DORVEL_PORT_KIND_TCP;
constexpr uint32_t kSerial = 1U << DORVEL_PORT_KIND_SERIAL;
constexpr uint32_t kUsb = 1U << DORVEL_PORT_KIND_USBLP;
constexpr uint32_t kSim = 1U << DORVEL_PORT_KIND_SIM;
constexpr int32_t kAnyCode = 1;

// One failure and what to say of it: the first row whose kinds, code and
// text (the message starts with it, or, after '*', holds it) fit.
struct Advice {
    uint32_t kinds;
    int32_t code;          // kAnyCode: every code
    const char *text;
    const char *advice;    // put after the message
};

// Order matters: a narrow row must stand above a wider one. A serial "cannot open " with the
// not-found code gets the cable hint, and with other codes falls through to the kAnyCode row
// below. Each hint brings its own leading punctuation, because it is joined to the message with
// nothing between.
const Advice kAdvice[] = {
    {kTcp, DORVEL_PORT_ERR_REFUSED, "connection refused by ",
     ". Check the address and the port (9100 is the usual one) and that the printer's network interface is on."},
    {kTcp, DORVEL_PORT_ERR_TIMEOUT, "no answer from ",
     ": check that the printer is on and on this network, or try a longer --timeout."},
    {kTcp, DORVEL_PORT_ERR_TIMEOUT, "no answer for the host name ",
     ": check the name server (or give the printer's address), or try a longer --timeout."},
    {kTcp, DORVEL_PORT_ERR_NOT_FOUND, "cannot find the host ", ". Check the printer's host name or address."},
    {kTcp, kAnyCode, "cannot connect to ", ". Check the address and the network."},
    {kUsb, DORVEL_PORT_ERR_BUSY, "*(a print spooler?)", ". Stop that program and try again."},
    {kSerial | kUsb, DORVEL_PORT_ERR_BUSY, "*is busy: another program has it open",
     ". Close that program (or the other dorvel) and try again."},
    {kSerial | kUsb, DORVEL_PORT_ERR_NOT_FOUND, "cannot open ",
     ". Check that the printer's cable is plugged in and the device name is right."},
#ifdef _WIN32  // no device groups: a COM port is the system's to give
    {kSerial, kAnyCode, "cannot open ", ". Check the COM port's name (dorvel ports lists the ports present)."},
#else
    {kSerial, kAnyCode, "cannot open ", ". Check the device name and that you may use it (group dialout)."},
#endif
    {kUsb, kAnyCode, "cannot open ", ". Check the device name and that you may use it (group lp)."},
    {kSerial, DORVEL_PORT_ERR_ARGUMENT, "cannot configure ", ". Check that the device supports these line settings."},
    {kSerial, DORVEL_PORT_ERR_ARGUMENT, "* is not a serial device (",
     ". Name the device of a serial line, such as /dev/ttyUSB0 (dorvel ports lists them)."},
    {kUsb, DORVEL_PORT_ERR_ARGUMENT, "* is not a printer device (",
     ". Name a USB printer device, such as /dev/usb/lp0 (dorvel ports lists them)."},
    {kSim, DORVEL_PORT_ERR_STATE, "*, not a regular file", ": name a file with --sim-state FILE or --port sim:FILE."},
    {kSim, DORVEL_PORT_ERR_STATE, "no place for the built-in simulator's state file: ",
     ": name a file with --sim-state FILE or --port sim:FILE."},
    {kSim, DORVEL_PORT_ERR_STATE, "* is damaged at line ", ": fix or delete the file."},
};

// kind becomes a shift count here, so it must lie between 0 and 31.
bool Fits(const Advice &advice, int32_t kind, int32_t code, const std::string &message) {
    if ((advice.kinds & (1U << kind)) == 0 || (advice.code != kAnyCode && advice.code != code)) {
        return false;
    }
    const std::string text = advice.text;
    // rfind from position 0 can match only at the start, which makes it a prefix test; the '*'
    // itself is cut off before the search.
    return text[0] == '*' ? message.find(text.substr(1)) != std::string::npos : message.rfind(text, 0) == 0;
}

}  // namespace

std::string WithAdvice(int32_t kind, int32_t code, const std::string &message) {
    // Another run holding the simulator's state file: the wait is --timeout.
    const std::string busy = "state file busy: another port holds ";
    // The prefix test comes before back(), which must not be called on an empty string.
    if (kind == DORVEL_PORT_KIND_SIM && code == DORVEL_PORT_ERR_BUSY && message.rfind(busy, 0) == 0 &&
        message.back() == ')') {
        // Drops the closing parenthesis and puts it back after the added words: "... holds a.txt
        // (200 ms)" ends as "... holds a.txt (200 ms; --timeout to wait longer)".
        return "state file busy: another run of dorvel holds " + message.substr(busy.size(), message.size() -
                                                                                     busy.size() - 1) +
               "; --timeout to wait longer)";
    }
    for (const Advice &advice : kAdvice) {
        if (Fits(advice, kind, code, message)) {
            return message + advice.advice;
        }
    }
    return message;
}

}  // namespace dorvel_cli
