/*
 * Keeps the state of each served printer and runs at most one operation on each. Start claims a
 * printer under mutex_ and launches Run on a thread; Run carries out the request, reports progress
 * through the hub, merges what it learned into the state, frees the printer and then calls done.
 * mutex_ guards the changing fields of states_, and is released before events are published or
 * done is called. List and Busy read the same state from other threads.
 */
#include "serve/printer_operations.h"

#include "arguments.h"
#include "json_output.h"
#include "progress.h"
#include "results.h"

namespace dorvel_cli {

PrinterOperations::PrinterOperations(const DorvelExports &dorvel, const Settings &settings,
                                     std::vector<ServedPrinter> printers, EventHub &events)
    : dorvel_(dorvel), settings_(settings), events_(events), states_(printers.size()) {
    for (size_t i = 0; i < printers.size(); ++i) {
        states_[i].served = std::move(printers[i]);
    }
}

PrinterOperations::~PrinterOperations() {
    for (State &state : states_) {
        // Joined without holding mutex_, which Run still needs in order to finish.
        if (state.thread.joinable()) {
            state.thread.join();
        }
    }
}

const std::string &PrinterOperations::Label(size_t index) const {
    // Read without the lock, because served is not changed after construction.
    const ServedPrinter &served = states_[index].served;
    return served.printer.empty() ? served.port.text() : served.printer;
}

int PrinterOperations::Find(const std::string &label) const {
    for (size_t i = 0; i < states_.size(); ++i) {
        if (Label(i) == label) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Json PrinterOperations::Entry(const State &state) const {
    Json entry;
    entry["printer"] = state.served.printer.empty() ? Json(nullptr) : Json(state.served.printer);
    entry["label"] = state.served.printer.empty() ? state.served.port.text() : state.served.printer;
    entry["port"] = state.served.port.text();
    entry["running"] = state.running.empty() ? Json(nullptr) : Json(state.running);
    // Null when idle and also before the first report, when percent is still -1.
    entry["percent"] = state.running.empty() || state.percent < 0 ? Json(nullptr) : Json(state.percent);
    entry["last"] = state.last;
    entry["values"] = SlotValuesJson(state.known);
    return entry;
}

Json PrinterOperations::List() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json printers = Json::array();
    for (const State &state : states_) {
        printers.push_back(Entry(state));
    }
    Json document;
    document["schema"] = kJsonSchema;
    document["printers"] = printers;
    return document;
}

bool PrinterOperations::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const State &state : states_) {
        if (!state.running.empty()) {
            return true;
        }
    }
    return false;
}

bool PrinterOperations::Start(size_t index, const Request &request, Done done, std::string &running) {
    Json entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        State &state = states_[index];
        if (!state.running.empty()) {
            running = state.running;
            return false;
        }
        if (state.thread.joinable()) {
            // Joining with mutex_ held works because Run does not take the mutex again after
            // clearing running. For the same reason a Done must not call List, Busy or Start: it
            // would wait for the lock while Start waits for its thread.
            state.thread.join();  // done with its work: it cleared running
        }
        state.running = CommandName(request.command);
        state.percent = -1;
        // The new thread waits for mutex_ as its first step, so the entry taken below still shows
        // the operation as just begun.
        state.thread = std::thread(&PrinterOperations::Run, this, index, request, std::move(done));
        entry = Entry(state);
    }
    events_.Publish("state", entry);
    return true;
}

void PrinterOperations::Run(size_t index, Request request, Done done) {
    std::vector<PrinterRun> runs(1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runs[0].port = states_[index].served.port;
        runs[0].printer = states_[index].served.printer;
    }
    const std::string label = runs[0].Label();
    const std::string command = CommandName(request.command);
    ProgressDisplay display(false, {label});
    display.SetListener([&](size_t, int percent) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Repeated reports of the same percentage are not published again.
            if (states_[index].percent == percent) {
                return;
            }
            states_[index].percent = percent;
        }
        events_.Publish("progress", Json{{"printer", label}, {"command", command}, {"percent", percent}});
    });
    RunPrinters(dorvel_, settings_, request, display, runs);
    const PrinterRun &run = runs[0];
    const Json document = RunDocument(request, runs, OverallExitStatus(runs, 0), run.interruptedBy);

    Json entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        State &state = states_[index];
        for (unsigned slot = 0; slot < kSlots; ++slot) {
            // Flags has one bit per slot: 5 (binary 101) means slots 0 and 2 carry values. Other
            // slots keep what was known, so known Flags of 2 become 7.
            if ((run.setting.Flags & (1U << slot)) != 0) {
                state.known.Value[slot] = run.setting.Value[slot];
                state.known.Flags = static_cast<uint8_t>(state.known.Flags | (1U << slot));
            }
        }
        // Runs after the loop above, so a value read back successfully replaces the one just taken
        // from the setting.
        for (const ReadBack &readBack : run.readBacks) {
            if (readBack.attempted && readBack.result == RESULT_OK) {
                state.known.Value[readBack.slot] = readBack.value;
                state.known.Flags = static_cast<uint8_t>(state.known.Flags | (1U << readBack.slot));
            }
        }
        // runs holds a single printer, so its entry is the first.
        const Json &printed = document["printers"][0];
        state.last = Json{{"command", command},       {"ok", printed["ok"]},     {"exit_status", printed["exit_status"]},
                          {"result", printed["result"]}, {"message", printed["message"]}};
        // Cleared before the result is published and done is called, so that a client may start
        // its next operation as soon as it hears of this one.
        state.running.clear();
        state.percent = -1;
        entry = Entry(state);
    }
    events_.Publish("result", Json{{"printer", label}, {"document", document}});
    events_.Publish("state", entry);
    done(document);
}

}  // namespace dorvel_cli
