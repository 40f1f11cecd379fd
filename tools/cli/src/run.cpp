/*
 * Runs one request on several printers at once, with a thread, a transport and a library engine
 * for each. RunPrinters starts RunPrinter once per entry of runs; that opens the port, binds it to
 * an engine, carries out the command and stores the outcome in its own PrinterRun. The exports,
 * settings and request are shared as const, while the display is shared by all the threads.
 */
#include "run.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "arguments.h"
#include "transport.h"

namespace dorvel_cli {
namespace {

// Reads every flagged slot with a call of its own, in slot order: the same
// value requests, in the same order, as one call with all the flags, but the
// result of each slot is known. Returns the result of the last slot that
// failed (what one call would have returned), or RESULT_OK.
int32_t ReadSlots(const DorvelExports &dorvel, DorvelHandle engine, uint8_t flags, ProgressTarget &progress,
                  PrinterRun &run) {
    std::vector<unsigned> slots;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((flags & (1U << slot)) != 0) {
            slots.push_back(slot);
        }
    }
    progress.count = static_cast<int32_t>(slots.size());
    run.setting = BuzzerSetting{};
    int32_t result = RESULT_OK;
    for (const unsigned slot : slots) {
        BuzzerSetting one{};
        // One flag per call ties the result to this slot: slot 2 gives Flags 0x04, and the value
        // comes back in Value[2].
        one.Flags = static_cast<uint8_t>(1U << slot);
        const int32_t slotResult = dorvel.GetBuzzerSetting(engine, &one);
        if (slotResult == RESULT_OK) {
            run.setting.Value[slot] = one.Value[slot];
            run.setting.Flags = static_cast<uint8_t>(run.setting.Flags | one.Flags);
        } else {
            // A failed slot does not end the loop; the later slots are still tried, and a later
            // failure replaces result.
            run.failedSlots.push_back(SlotFailure{slot, slotResult});
            result = slotResult;
        }
        // Counted after a failure too, so that the next call's progress starts at the next share
        // of the bar.
        ++progress.done;
    }
    return result;
}

// Tells the progress bar that a printer's run is over, on every way out of
// RunPrinter.
struct FinishedReport {
    ProgressDisplay &display;
    size_t index;
    const PrinterRun &run;
    ~FinishedReport() { display.Finished(index, run.exitStatus != kExitOk); }
};

std::unique_ptr<Transport> OpenTransport(const PortTarget &target, const Settings &settings, std::string &error) {
    switch (target.kind) {
    case PortKind::Simulator:
        // A target without a path, as plain "sim" gives, uses the state file from the settings.
        return OpenSimulator(target.path.empty() ? settings.simStatePath : target.path, settings.simFaults,
                             settings.line.timeoutMs, error);
    case PortKind::Tcp:
        return OpenTcp(target, settings.line, error);
    case PortKind::Serial:
        return OpenSerial(target, settings.line, error);
    case PortKind::UsbPrinter:
        return OpenUsbPrinter(target, settings.line, error);
    }
    error = "unknown transport";
    return nullptr;
}

void RunPrinter(const DorvelExports &dorvel, const Settings &settings, const Request &request,
                ProgressDisplay &display, size_t index, PrinterRun &run) {
    // Declared first, so it is destroyed last: by then run.exitStatus, read through the reference,
    // has its final value on every return path.
    const FinishedReport finished{display, index, run};
    std::string error;
    std::unique_ptr<Transport> transport = OpenTransport(run.target, settings, error);
    if (!transport) {
        run.exitStatus = kExitPort;
        run.message = error;
        return;
    }
    {
        // The table is built on *transport, so the transport has to outlive it. This inner block
        // ends the table and the engine's use before Finish is called below.
        BoundPortTable table(*transport);
        DorvelHandle engine = dorvel.Initialize(table.api());
        if (engine == nullptr) {
            run.exitStatus = kExitLibrary;
            run.message = "the library gave no engine (Initialize returned null): it may be out of memory.";
            return;
        }
        ProgressTarget progress{&display, index};
        // The library gets the address of a local here, so the callback must be unregistered
        // before progress goes out of scope.
        dorvel.RegisterCallback(engine, OnProgress, &progress);
        // The clock starts after the port and engine are ready and stops before they are torn
        // down, so elapsedMs covers the operation alone.
        const auto start = std::chrono::steady_clock::now();
        switch (request.command) {
        case Command::Get:
            run.result = ReadSlots(dorvel, engine, request.setting.Flags, progress, run);
            break;
        case Command::Set:
            run.result = dorvel.SetBuzzerSetting(engine, &request.setting);
            break;
        case Command::Ring:
            run.result = dorvel.TestBuzzerRing(engine, &request.ring);
            break;
        }
        run.elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        run.operationRan = true;
        dorvel.UnregisterCallback(engine);
        dorvel.Finalize(&engine);
    }
    if (run.result != RESULT_OK) {
        run.exitStatus = kExitPrinter;
        run.message = ResultMessage(run.result);
    }
    // Finish runs whether or not the operation succeeded, as it is the left side of the &&. Its
    // failure is recorded only if nothing failed earlier, so the first cause is the one kept.
    if (!transport->Finish(error) && run.exitStatus == kExitOk) {
        run.exitStatus = kExitPort;
        run.message = error;
    }
}

}  // namespace

void RunPrinters(const DorvelExports &dorvel, const Settings &settings, const Request &request,
                 ProgressDisplay &display, std::vector<PrinterRun> &runs) {
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        // std::thread copies its arguments, hence the reference wrappers. Each thread writes to
        // its own element, and runs must not be resized until the joins below are done.
        threads.emplace_back(RunPrinter, std::cref(dorvel), std::cref(settings), std::cref(request),
                             std::ref(display), i, std::ref(runs[i]));
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

int OverallExitStatus(const std::vector<PrinterRun> &runs) {
    for (const PrinterRun &run : runs) {
        if (run.exitStatus != kExitOk) {
            return run.exitStatus;
        }
    }
    return kExitOk;
}

}  // namespace dorvel_cli
