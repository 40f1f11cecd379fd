#include "run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "apply_run.h"
#include "arguments.h"
#include "interrupts.h"
#include "multiplexed_pool.h"
#include "port_advice.h"
#include "port_watch.h"
#include "results.h"
#include "status_run.h"
#include "terminal_text.h"
#include "worker_pool.h"

namespace dorvel_cli {
namespace {

using Clock = std::chrono::steady_clock;

// One printer's engine with what a run needs around each library call: the
// check for a held signal before it, the -v line after it.
class Engine {
public:
    Engine(const DorvelExports &dorvel, DorvelHandle handle, bool verbose, const std::string &label)
        : dorvel_(dorvel), handle_(handle), verbose_(verbose), label_(label) {}

    // Whether a signal stops further calls; records it in run.
    static bool Stopped(PrinterRun &run) {
        const int signal = HeldSignal();
        if (signal != 0) {
            run.interruptedBy = signal;
            return true;
        }
        return false;
    }

    // Reads one slot with a call of its own.
    int32_t ReadSlot(unsigned slot, uint16_t &value) {
        BuzzerSetting one{};
        one.Flags = static_cast<uint8_t>(1U << slot);
        const int32_t result = Timed([&] { return dorvel_.GetBuzzerSetting(handle_, &one); },
                                     "GetBuzzerSetting slot " + std::to_string(slot) + " (setting " +
                                         std::to_string(kFirstSetting + slot) + ")");
        value = one.Value[slot];
        return result;
    }
    int32_t Set(const BuzzerSetting &setting) {
        std::string slots;
        for (unsigned slot = 0; slot < kSlots; ++slot) {
            if ((setting.Flags & (1U << slot)) != 0) {
                slots += (slots.empty() ? "" : ",") + std::to_string(slot) + "=" + std::to_string(setting.Value[slot]);
            }
        }
        return Timed([&] { return dorvel_.SetBuzzerSetting(handle_, &setting); }, "SetBuzzerSetting " + slots);
    }
    int32_t Ring(const BuzzerRingParam &ring) {
        char what[48];
        std::snprintf(what, sizeof what, "TestBuzzerRing first 0x%02X second 0x%02X", ring.First, ring.Second);
        return Timed([&] { return dorvel_.TestBuzzerRing(handle_, &ring); }, what);
    }

private:
    int32_t Timed(const std::function<int32_t()> &call, const std::string &what) {
        const Clock::time_point start = Clock::now();
        const int32_t result = call();
        if (verbose_) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            char outcome[64];
            std::snprintf(outcome, sizeof outcome, "%s (%d) in %.3f ms", ResultName(result), result, ms);
            Message(label_ + ": " + what + ": " + outcome);
        }
        return result;
    }

    const DorvelExports &dorvel_;
    DorvelHandle handle_;
    bool verbose_;
    const std::string &label_;
};

std::vector<unsigned> FlaggedSlots(uint8_t flags) {
    std::vector<unsigned> slots;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((flags & (1U << slot)) != 0) {
            slots.push_back(slot);
        }
    }
    return slots;
}

// Reads every flagged slot with a call of its own, in slot order: the same
// value requests, in the same order, as one call with all the flags, but the
// result of each slot is known. Once a slot gets no reply the printer is
// taken as silent and the later slots are not read (one timeout, not one per
// slot). Returns the result of the last slot that failed, or RESULT_OK. The
// bar counts at least these reads.
int32_t ReadSlots(Engine &engine, uint8_t flags, ProgressTarget &progress, PrinterRun &run) {
    const std::vector<unsigned> slots = FlaggedSlots(flags);
    progress.count = std::max(progress.count, static_cast<int32_t>(slots.size()));
    run.setting = BuzzerSetting{};
    int32_t result = RESULT_OK;
    bool silent = false;
    for (const unsigned slot : slots) {
        if (silent || run.interruptedBy != 0 || Engine::Stopped(run)) {
            run.failedSlots.push_back(SlotFailure{slot, RESULT_OK, true});
            continue;
        }
        uint16_t value = 0;
        const int32_t slotResult = engine.ReadSlot(slot, value);
        if (slotResult == RESULT_OK) {
            run.setting.Value[slot] = value;
            run.setting.Flags = static_cast<uint8_t>(run.setting.Flags | (1U << slot));
        } else {
            run.failedSlots.push_back(SlotFailure{slot, slotResult});
            result = slotResult;
            silent = slotResult == RESULT_NO_REPLY;
        }
        ++progress.done;
    }
    return result;
}

// Writes the flagged slots of values, then (with verify) reads each back;
// the calls go on the progress bar after those already made.
void WriteAndVerify(Engine &engine, const BuzzerSetting &values, bool verify, ProgressTarget &progress,
                    PrinterRun &run) {
    const std::vector<unsigned> slots = FlaggedSlots(values.Flags);
    progress.count = progress.done + 1 + (verify ? static_cast<int32_t>(slots.size()) : 0);
    if (Engine::Stopped(run)) {
        return;
    }
    {
        WriteInProgress writing(progress.printer);
        progress.percent = -1;
        run.result = engine.Set(values);
        // A write reports 10 once printer-control 20 is sent, as it goes on
        // to mode-enter.
        run.modeEnterSent = progress.percent >= kModeEnterProgress;
    }
    run.operationRan = true;
    ++progress.done;
    if (run.result != RESULT_OK) {
        return;
    }
    run.written = true;
    bool silent = false;
    for (const unsigned slot : slots) {
        ReadBack readBack{slot};
        if (verify && !silent && run.interruptedBy == 0 && !Engine::Stopped(run)) {
            readBack.attempted = true;
            readBack.result = engine.ReadSlot(slot, readBack.value);
            silent = readBack.result == RESULT_NO_REPLY;
            ++progress.done;
        }
        run.readBacks.push_back(readBack);
    }
}

// Unless --no-check: one read shows that the printer answers; then the ring.
void CheckAndRing(Engine &engine, const Request &request, ProgressTarget &progress, PrinterRun &run) {
    progress.count = request.check ? 2 : 1;
    if (request.check) {
        if (Engine::Stopped(run)) {
            return;
        }
        uint16_t value = 0;
        run.checkResult = engine.ReadSlot(kRingCheckSlot, value);
        run.operationRan = true;
        ++progress.done;
        if (run.checkResult != RESULT_OK) {
            run.result = run.checkResult;
            return;
        }
        run.checked = true;
    }
    if (Engine::Stopped(run)) {
        return;
    }
    run.result = engine.Ring(request.ring);
    run.operationRan = true;
    run.sent = run.result == RESULT_OK;
}

// Tells the progress bar that a printer's run is over, on every way out of
// RunPrinter.
struct FinishedReport {
    ProgressDisplay &display;
    size_t index;
    const PrinterRun &run;
    ~FinishedReport() { display.Finished(index, run.exitStatus != kExitOk); }
};

// What -v says once a port is open.
std::string Opened(const PrinterPort &port) {
    switch (port.kind()) {
    case DORVEL_PORT_KIND_SIM:
        return "opened the built-in simulated printer (values in " + port.path() + ")";
    case DORVEL_PORT_KIND_TCP:
        return "connected to " + port.host() + " port " + std::to_string(port.tcpPort());
    case DORVEL_PORT_KIND_SERIAL:
        return "opened the serial line " + port.path() + " at " + std::to_string(port.baud()) + " baud";
    case DORVEL_PORT_KIND_USBLP:
        return "opened the USB printer device " + port.path();
    default:
        return "opened";
    }
}

// Closes the port once the run is done with it (the built-in simulator
// saves its values here); the failure's message, or empty.
std::string ClosePort(DorvelPort *port) {
    return dorvel_port_close(port) == DORVEL_PORT_OK ? std::string() : std::string(dorvel_port_last_error());
}

// Whether the run failed, and how, once its calls are done.
void Conclude(const Request &request, PrinterRun &run) {
    switch (request.command) {
    case Command::Get:
        if (!run.failedSlots.empty()) {
            run.exitStatus = kExitPrinter;
            if (run.result != RESULT_OK) {
                run.message = ResultMessage(run.result);
            }
        }
        break;
    case Command::Set:
        ConcludeWrite(request.setting, request.verify, run);
        break;
    case Command::Ring:
        if (run.operationRan && run.result != RESULT_OK) {
            run.exitStatus = kExitPrinter;
            run.message = ResultMessage(run.result);
        }
        break;
    case Command::Apply:
        ConcludeApply(request, run);
        break;
    case Command::Status:
    case Command::Ports:
    case Command::Serve:
        break;
    }
    if (run.interruptedBy != 0) {
        run.exitStatus = InterruptedExitStatus(run.interruptedBy);
    }
}

void RunPrinter(const DorvelExports &dorvel, const Settings &settings, const Request &request,
                ProgressDisplay &display, size_t index, PrinterRun &run) {
    const FinishedReport finished{display, index, run};
    if (Engine::Stopped(run)) {
        run.exitStatus = InterruptedExitStatus(run.interruptedBy);
        return;
    }
    PortWatch watch(Visible(run.Label()));
    DorvelPort *port = nullptr;
    std::string error;
    const int32_t code = run.port.Open(settings.trace ? &PortWatch::OnTrace : nullptr, &watch, port, error);
    if (code != DORVEL_PORT_OK) {
        if (Engine::Stopped(run)) {
            run.exitStatus = InterruptedExitStatus(run.interruptedBy);
            return;
        }
        run.exitStatus = kExitPort;
        run.message = WithAdvice(run.port.kind(), code, error);
        return;
    }
    if (settings.verbose) {
        Message(run.Label() + ": " + Opened(run.port));
    }
    {
        DorvelHandle handle = dorvel.Initialize(dorvel_port_api(port));
        if (handle == nullptr) {
            ClosePort(port);
            run.exitStatus = kExitLibrary;
            run.message = "the library gave no engine (Initialize returned null): it may be out of memory.";
            return;
        }
        ProgressTarget progress{&display, index};
        dorvel.RegisterCallback(handle, OnProgress, &progress);
        Engine engine(dorvel, handle, settings.verbose, run.Label());
        const auto start = Clock::now();
        switch (request.command) {
        case Command::Get:
            run.result = ReadSlots(engine, request.setting.Flags, progress, run);
            run.operationRan = run.setting.Flags != 0 || (!run.failedSlots.empty() && !run.failedSlots[0].notRead);
            break;
        case Command::Set:
            WriteAndVerify(engine, request.setting, request.verify, progress, run);
            break;
        case Command::Ring:
            CheckAndRing(engine, request, progress, run);
            break;
        case Command::Status:
            RunStatus([&engine](unsigned slot, uint16_t &value) { return engine.ReadSlot(slot, value); },
                      progress, run);
            break;
        case Command::Ports:
        case Command::Serve:
            break;
        case Command::Apply:
            // The bar counts the most calls it may take, every read, the write
            // and every read-back, so that it never goes back.
            progress.count = 2 * static_cast<int32_t>(FlaggedSlots(request.setting.Flags).size()) + 1;
            ApplyProfile(
                request, run, [&] { return ReadSlots(engine, request.setting.Flags, progress, run); },
                [&](const BuzzerSetting &writes) { WriteAndVerify(engine, writes, true, progress, run); });
            break;
        }
        run.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        dorvel.UnregisterCallback(handle);
        dorvel.Finalize(&handle);
    }
    Conclude(request, run);
    const std::string closeError = ClosePort(port);
    if (!closeError.empty()) {
        run.closeFailure = closeError;
        if (run.exitStatus == kExitOk) {
            run.exitStatus = kExitPort;
            run.message = closeError;
        }
    }
}

}  // namespace

void RunPrinters(const DorvelExports &dorvel, const Settings &settings, const Request &request,
                 ProgressDisplay &display, std::vector<PrinterRun> &runs) {
    const auto job = [&](size_t index) { RunPrinter(dorvel, settings, request, display, index, runs[index]); };
    // Printers on TCP by address wait on nothing but their sockets, so
    // they can share threads; any other port keeps a thread of its own.
    const bool multiplexed = std::all_of(runs.begin(), runs.end(), [](const PrinterRun &run) {
        return run.port.kind() == DORVEL_PORT_KIND_TCP && WaitsOnDescriptorOnly(run.port.host());
    });
    if (multiplexed) {
        RunMultiplexed(runs.size(), settings.jobs, job);
    } else {
        RunInPool(runs.size(), settings.jobs, job);
    }
}

int OverallExitStatus(const std::vector<PrinterRun> &runs, int signal) {
    if (signal != 0) {
        return InterruptedExitStatus(signal);
    }
    for (const PrinterRun &run : runs) {
        if (run.exitStatus != kExitOk) {
            return run.exitStatus;
        }
    }
    return kExitOk;
}

}  // namespace dorvel_cli
