// The printers a server serves, what each last did, and the one operation
// each may run at a time: run on a thread of its own with the same code as
// dorvel's command line (RunPrinters), so that its document is the one
// `dorvel --json` prints. Different printers run at once.
#ifndef DORVEL_CLI_SERVE_PRINTER_OPERATIONS_H
#define DORVEL_CLI_SERVE_PRINTER_OPERATIONS_H

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json_document.h"
#include "library.h"
#include "printer_run.h"
#include "run.h"
#include "serve/event_hub.h"

namespace dorvel_cli {

struct ServedPrinter {
    PrinterPort port;
    std::string printer;  // its name in the configuration file, or empty
};

class PrinterOperations {
public:
    // Called on the operation's thread with its document.
    using Done = std::function<void(const Json &document)>;

    PrinterOperations(const DorvelExports &dorvel, const Settings &settings, std::vector<ServedPrinter> printers,
                      EventHub &events);
    ~PrinterOperations();  // waits for every operation
    PrinterOperations(const PrinterOperations &) = delete;
    PrinterOperations &operator=(const PrinterOperations &) = delete;

    // The printer the API calls label (its name, else its port), or -1.
    int Find(const std::string &label) const;
    const std::string &Label(size_t index) const;

    // {"schema": 1, "printers": [ENTRY...]}, ENTRY as Entry gives.
    Json List() const;

    // Starts request on the printer; false, with the name of the command
    // under way in running, when one runs on it.
    bool Start(size_t index, const Request &request, Done done, std::string &running);

    // Whether any operation runs.
    bool Busy() const;

private:
    struct State {
        ServedPrinter served;
        std::string running;     // the command under way, or empty
        int percent = -1;        // its progress, -1 before the first report
        Json last;               // null, or what the last operation ended with
        BuzzerSetting known{};   // the values last read or verified
        std::thread thread;      // the last operation's, joined before the next
    };

    // {"printer": NAME|null, "label": LABEL, "port": PORT, "running":
    //  null|COMMAND, "percent": null|N, "last": null|{"command", "ok",
    //  "exit_status", "result", "message"}, "values": {"0": 7, ...}}
    Json Entry(const State &state) const;  // with mutex_ held
    void Run(size_t index, Request request, Done done);

    const DorvelExports &dorvel_;
    const Settings &settings_;
    EventHub &events_;
    mutable std::mutex mutex_;
    std::vector<State> states_;
};

}  // namespace dorvel_cli

#endif
