/*
 * Turns a library result code into text in two ways: a symbolic name looked up in a table, and
 * advice chosen by a switch. Neither consults the other, so a code added to the table still gets
 * the default advice until it has a case of its own. Both answer for codes they do not know as
 * well.
 */
#include "results.h"

#include "dorvel.h"

namespace dorvel_cli {

const char *ResultName(int32_t code) {
    static const struct {
        int32_t code;
        const char *name;
    } kNames[] = {
#include "result_names.inc"
    };
    // The first entry with the code wins. The pointer returned comes from the static table, so the
    // caller does not free it.
    for (const auto &entry : kNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    // Not null, because Engine::Timed passes the name straight to a %s.
    return "RESULT_UNKNOWN";
}

std::string ResultHint(int32_t code) {
    switch (code) {
    case RESULT_OK:
        return "Done.";
    case RESULT_NO_REPLY:
        return "The printer sent nothing back: check that it is switched on, online and connected to this port, "
               "that the line settings (--baud, --parity, --flow) match the printer's, and try a longer --timeout.";
    case RESULT_COMMUNICATION_ERROR:
        return "The printer answered, but not as expected (no acknowledgement of its setting mode, a reply for "
               "another setting, or a port that stayed busy): make sure no other program uses the printer, "
               "switch it off and on to leave its setting mode, and try again.";
    case RESULT_PORT_ERROR:
        return "The port failed while talking to the printer (connection closed or device error): check the "
               "cable or the network connection and that the printer is still on, then try again.";
    case RESULT_BAD_REPLY:
        return "The printer's reply could not be read: check that the line settings (--baud, --parity) match "
               "the printer's and that the device on this port is the receipt printer.";
    case RESULT_OUT_OF_MEMORY:
        return "The library ran out of memory, or the port reported a lack of resources: close other programs "
               "and try again.";
    case RESULT_FAILURE:
        return "The port became unusable or reported a status the library does not know: reconnect the "
               "printer and try again.";
    case RESULT_NO_COMMAND:
        return "There was nothing to send: name at least one slot to write.";
    // Also reached by codes ResultName cannot name. A failure the user can do something about
    // needs a case above, or the user is told to report it.
    default:
        return "The library reported an internal failure that this program should not cause: please report it "
               "with the command line that gave it.";
    }
}

}  // namespace dorvel_cli
