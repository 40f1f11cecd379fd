#include "results.h"

#include "dorvel.h"

namespace dorvel_cli {

const char *ResultName(int32_t code) {
    switch (code) {
    case RESULT_OK: return "RESULT_OK";
    case RESULT_BUILDER_STATUS_5: return "RESULT_BUILDER_STATUS_5";
    case RESULT_BUFFER_TOO_SMALL: return "RESULT_BUFFER_TOO_SMALL";
    case RESULT_BUILDER_STATUS_7: return "RESULT_BUILDER_STATUS_7";
    case RESULT_OUT_OF_MEMORY: return "RESULT_OUT_OF_MEMORY";
    case RESULT_COMMUNICATION_ERROR: return "RESULT_COMMUNICATION_ERROR";
    case RESULT_PORT_ERROR: return "RESULT_PORT_ERROR";
    case RESULT_NO_REPLY: return "RESULT_NO_REPLY";
    case RESULT_BAD_REPLY: return "RESULT_BAD_REPLY";
    case RESULT_TOO_MANY_RECORDS: return "RESULT_TOO_MANY_RECORDS";
    case RESULT_NOT_BUILT: return "RESULT_NOT_BUILT";
    case RESULT_NO_COMMAND: return "RESULT_NO_COMMAND";
    case RESULT_NULL_ARGUMENT: return "RESULT_NULL_ARGUMENT";
    case RESULT_FAILURE: return "RESULT_FAILURE";
    default: return "RESULT_UNKNOWN";
    }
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
    default:
        return "The library reported an internal failure that this program should not cause: please report it "
               "with the command line that gave it.";
    }
}

}  // namespace dorvel_cli
