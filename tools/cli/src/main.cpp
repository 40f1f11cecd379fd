// dorvel: reads, changes and tests the buzzer settings of receipt printers
// through libDorvel, on the built-in simulator, TCP, serial lines and USB
// printer-class devices.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "library.h"
#include "open_port.h"
#include "port_target.h"
#include "results.h"
#include "sim_port.h"
#include "transport.h"

#ifndef DORVEL_CLI_VERSION
#define DORVEL_CLI_VERSION "0"
#endif

namespace dorvel_cli {
namespace {

enum class Command { Get, Set, Ring };

const char *CommandName(Command command) {
    switch (command) {
    case Command::Get: return "get";
    case Command::Set: return "set";
    case Command::Ring: return "ring";
    }
    return "?";
}

struct Request {
    Command command = Command::Get;
    BuzzerSetting setting{};  // get: Flags; set: Flags and Value
    BuzzerRingParam ring{};
};

// A slot a get could not read, and why.
struct SlotFailure {
    unsigned slot;
    int32_t result;
};

// One printer: what it was asked and how it went.
struct PrinterRun {
    PortTarget target;
    int exitStatus = kExitOk;
    int32_t result = RESULT_OK;   // meaningful when an operation ran; get: that of the last slot that failed
    bool operationRan = false;
    std::string message;          // for failures
    BuzzerSetting setting{};      // get: Flags holds the slots read, Value their values
    std::vector<SlotFailure> failedSlots;  // get: the slots that could not be read, in slot order
    double elapsedMs = 0;         // the operation alone (for get, every slot's read)
};

std::string ResultMessage(int32_t result) {
    return std::string(ResultName(result)) + " (" + std::to_string(result) + "): " + ResultHint(result);
}

// The progress bar on stderr: one line, redrawn for every report of any
// printer.
class ProgressDisplay {
public:
    ProgressDisplay(bool enabled, std::vector<std::string> labels)
        : enabled_(enabled), labels_(std::move(labels)), percents_(labels_.size(), -1) {}

    void Report(size_t printer, int32_t percent) {
        if (!enabled_) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        percents_[printer] = percent;
        std::string line = "\r";
        for (size_t i = 0; i < labels_.size(); ++i) {
            const int shown = percents_[i] < 0 ? 0 : percents_[i] > 100 ? 100 : percents_[i];
            const int filled = shown / 5;
            line += (i > 0 ? "  " : "") + labels_[i] + " [" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(20 - filled), '.') + "] ";
            char number[8];
            std::snprintf(number, sizeof number, "%3d%%", shown);
            line += number;
        }
        line += "\033[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (drawn_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            drawn_ = false;
        }
    }

private:
    bool enabled_;
    std::vector<std::string> labels_;
    std::vector<int> percents_;
    std::mutex mutex_;
    bool drawn_ = false;
};

// One printer's bar. A get reads its slots with one library call each; call
// number `done` of `count` fills its share of the bar: overall =
// (done * 100 + percent) / count. The 0 that opens every call after the
// first is the point the previous call's 100 already drew, and is skipped.
struct ProgressTarget {
    ProgressDisplay *display;
    size_t printer;
    int32_t done = 0;
    int32_t count = 1;
};

void DORVEL_CALL OnProgress(int32_t percent, void *user) {
    auto *target = static_cast<ProgressTarget *>(user);
    if (target->done > 0 && percent == 0) {
        return;
    }
    target->display->Report(target->printer, (target->done * 100 + percent) / target->count);
}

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
        one.Flags = static_cast<uint8_t>(1U << slot);
        const int32_t slotResult = dorvel.GetBuzzerSetting(engine, &one);
        if (slotResult == RESULT_OK) {
            run.setting.Value[slot] = one.Value[slot];
            run.setting.Flags = static_cast<uint8_t>(run.setting.Flags | one.Flags);
        } else {
            run.failedSlots.push_back(SlotFailure{slot, slotResult});
            result = slotResult;
        }
        ++progress.done;
    }
    return result;
}

struct Settings {
    LineOptions line;
    std::string simStatePath;
    SimFaultOptions simFaults;
};

std::unique_ptr<Transport> OpenTransport(const PortTarget &target, const Settings &settings, std::string &error) {
    switch (target.kind) {
    case PortKind::Simulator:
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
    std::string error;
    std::unique_ptr<Transport> transport = OpenTransport(run.target, settings, error);
    if (!transport) {
        run.exitStatus = kExitPort;
        run.message = error;
        return;
    }
    {
        BoundPortTable table(*transport);
        DorvelHandle engine = dorvel.Initialize(table.api());
        if (engine == nullptr) {
            run.exitStatus = kExitLibrary;
            run.message = "the library gave no engine (Initialize returned null): it may be out of memory.";
            return;
        }
        ProgressTarget progress{&display, index};
        dorvel.RegisterCallback(engine, OnProgress, &progress);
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
    if (!transport->Finish(error) && run.exitStatus == kExitOk) {
        run.exitStatus = kExitPort;
        run.message = error;
    }
}

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FailedSlotsJson(const std::vector<SlotFailure> &failures) {
    std::string out = "[";
    for (size_t i = 0; i < failures.size(); ++i) {
        const SlotFailure &failure = failures[i];
        out += std::string(i > 0 ? "," : "") + "{\"slot\":" + std::to_string(failure.slot) +
               ",\"setting\":" + std::to_string(kFirstSetting + failure.slot) +
               ",\"code\":" + std::to_string(failure.result) + ",\"result\":\"" + ResultName(failure.result) +
               "\",\"message\":" + JsonString(ResultMessage(failure.result)) + "}";
    }
    return out + "]";
}

std::string SettingsJson(const BuzzerSetting &setting, const char *valueName) {
    std::string out = "[";
    bool first = true;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((setting.Flags & (1U << slot)) == 0) {
            continue;
        }
        out += std::string(first ? "" : ",") + "{\"slot\":" + std::to_string(slot) +
               ",\"setting\":" + std::to_string(kFirstSetting + slot) + ",\"" + valueName +
               "\":" + std::to_string(setting.Value[slot]) + "}";
        first = false;
    }
    return out + "]";
}

void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus) {
    std::ostringstream out;
    out << "{\"command\":\"" << CommandName(request.command) << "\",\"exit_status\":" << exitStatus
        << ",\"printers\":[";
    for (size_t i = 0; i < runs.size(); ++i) {
        const PrinterRun &run = runs[i];
        out << (i > 0 ? "," : "") << "{\"port\":" << JsonString(run.target.text)
            << ",\"ok\":" << (run.exitStatus == kExitOk ? "true" : "false") << ",\"exit_status\":" << run.exitStatus;
        if (run.operationRan) {
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.3f", run.elapsedMs);
            out << ",\"code\":" << run.result << ",\"result\":\"" << ResultName(run.result) << "\""
                << ",\"elapsed_ms\":" << elapsed;
        }
        if (!run.message.empty()) {
            out << ",\"message\":" << JsonString(run.message);
        }
        if (request.command == Command::Get && run.operationRan) {
            // The slots read, also when others failed.
            out << ",\"settings\":" << SettingsJson(run.setting, "value")
                << ",\"failed\":" << FailedSlotsJson(run.failedSlots);
        } else if (run.exitStatus == kExitOk) {
            if (request.command == Command::Set) {
                out << ",\"written\":" << SettingsJson(request.setting, "value");
            } else {
                out << ",\"ring\":{\"first\":" << static_cast<unsigned>(request.ring.First)
                    << ",\"second\":" << static_cast<unsigned>(request.ring.Second) << "}";
            }
        }
        out << "}";
    }
    out << "]}\n";
    std::fputs(out.str().c_str(), stdout);
}

// The failures of one printer on stderr: for a get, one line per slot that
// could not be read; otherwise one line for the printer.
void PrintFailures(const Request &request, const PrinterRun &run) {
    for (const SlotFailure &failure : run.failedSlots) {
        std::fprintf(stderr, "dorvel: %s: get slot %u (setting %u) failed: %s\n", run.target.text.c_str(),
                     failure.slot, kFirstSetting + failure.slot, ResultMessage(failure.result).c_str());
    }
    if (run.exitStatus != kExitOk && run.failedSlots.empty()) {
        std::fprintf(stderr, "dorvel: %s: %s failed: %s\n", run.target.text.c_str(), CommandName(request.command),
                     run.message.c_str());
    }
}

void PrintText(const Request &request, const std::vector<PrinterRun> &runs) {
    const bool labelled = runs.size() > 1;
    for (const PrinterRun &run : runs) {
        const std::string prefix = labelled ? run.target.text + ": " : "";
        PrintFailures(request, run);
        // A get shows the slots it read, also when others failed.
        const bool show = run.exitStatus == kExitOk || (request.command == Command::Get && run.operationRan);
        if (!show) {
            continue;
        }
        if (request.command == Command::Ring) {
            std::printf("%sbuzzer rang (first 0x%02X, second 0x%02X)\n", prefix.c_str(), request.ring.First,
                        request.ring.Second);
            continue;
        }
        const BuzzerSetting &shown = request.command == Command::Get ? run.setting : request.setting;
        for (unsigned slot = 0; slot < kSlots; ++slot) {
            if ((shown.Flags & (1U << slot)) != 0) {
                std::printf("%sslot %u  setting %u  %s %u\n", prefix.c_str(), slot, kFirstSetting + slot,
                            request.command == Command::Get ? "value" : "set to",
                            static_cast<unsigned>(shown.Value[slot]));
            }
        }
    }
    std::fflush(stdout);
}

const char *const kDescription =
    "Reads, changes and tests the buzzer settings of receipt printers through libDorvel.\n"
    "\n"
    "Ports (--port, may be repeated; each printer runs in parallel on its own engine):\n"
    "  sim                the built-in simulated printer (default); its values are kept in\n"
    "                     the state file (--sim-state) between runs\n"
    "  sim:FILE           a built-in simulated printer keeping its values in FILE\n"
    "  tcp://HOST[:PORT]  a networked printer (port 9100 unless given; IPv6 as [::1])\n"
    "  /dev/ttyUSB0, /dev/ttyS0, serial:PATH   a serial line (--baud, --parity, --flow)\n"
    "  /dev/usb/lp0, usblp:PATH                a USB printer-class device\n"
    "\n"
    "Slots 0 to 7 are the printer's settings 119 to 126.\n"
    "\n"
    "A get reads every slot on its own: it prints the slots it read and names each slot that\n"
    "failed on stderr.\n"
    "\n"
    "Exit status: 0 success; 1 the printer or the line failed, or a get could not read a slot\n"
    "(the RESULT_ code is shown);\n"
    "2 bad command line, nothing sent; 3 a port could not be opened (missing device, busy,\n"
    "connection refused, unreadable simulator state); 4 the library could not be loaded or\n"
    "lacks an export. With several printers: the status of the first one that failed.";

int Main(int argc, char **argv) {
    CLI::App app{kDescription, "dorvel"};
    app.set_version_flag("--version", "dorvel " DORVEL_CLI_VERSION);
    app.fallthrough();
    app.require_subcommand(1);
    app.get_formatter()->column_width(34);

    std::vector<std::string> portTexts;
    std::string libraryPath;
    Settings settings;
    settings.simStatePath = DefaultSimStatePath();
    bool json = false;
    std::string progressMode = "auto";
    std::string parity = "none";
    std::string flow = "none";
    std::vector<std::string> simFaults;

    app.add_option("-p,--port", portTexts, "Printer port (see above); default sim")->type_name("PORT");
    app.add_option("--library", libraryPath, "libDorvel to load (default: the one beside this program)")
        ->type_name("PATH");
    app.add_option("--timeout", settings.line.timeoutMs,
                   "How long to wait for a reply to start, and to connect, in ms")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();
    app.add_option("--gap", settings.line.idleGapMs,
                   "Quiet time that ends a reply without terminator, in ms (default: a few character "
                   "times on serial, 5 on TCP, 20 on USB)")
        ->check(CLI::Range(0, 10000));
    app.add_option("--baud", settings.line.baud, "Serial baud rate")->check(CLI::Range(50, 4000000))->capture_default_str();
    app.add_option("--data-bits", settings.line.dataBits, "Serial data bits")->check(CLI::Range(5, 8))->capture_default_str();
    app.add_option("--parity", parity, "Serial parity")
        ->check(CLI::IsMember({"none", "odd", "even", "mark", "space"}))
        ->capture_default_str();
    app.add_option("--stop-bits", settings.line.stopBits, "Serial stop bits")->check(CLI::IsMember({1, 2}))->capture_default_str();
    app.add_option("--flow", flow, "Serial flow control")
        ->check(CLI::IsMember({"none", "xonxoff", "rtscts", "dtrdsr"}))
        ->capture_default_str();
    app.add_flag("--json", json, "Machine-readable output on stdout");
    app.add_option("--progress", progressMode, "Progress bar on stderr: auto (when stderr is a terminal), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    app.add_option("--sim-state", settings.simStatePath, "State file of the built-in simulator")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option("--sim-fault", simFaults,
                   "Fault of the built-in simulator: no-reply, other-setting (a reply for another setting), "
                   "garbled (reply without terminator), busy (the port stays busy)")
        ->check(CLI::IsMember({"no-reply", "other-setting", "garbled", "busy"}))
        ->type_name("FAULT");
    app.add_option("--sim-fault-setting", settings.simFaults.faultySetting,
                   "Built-in simulator: no-reply, other-setting and garbled act only on the value requests for "
                   "setting N (119 to 126 are slots 0 to 7); the other replies are sound")
        ->check(CLI::Range(0, 255))
        ->type_name("N");
    app.add_option("--sim-reply-delay", settings.simFaults.replyDelayMs, "Built-in simulator: ms before each reply")
        ->check(CLI::Range(0, 60000));
    app.add_option("--sim-split-reply", settings.simFaults.splitReplyAt,
                   "Built-in simulator: hand each reply over in two pieces, the first N bytes long")
        ->check(CLI::Range(0, 128));

    std::vector<std::string> slotTexts;
    std::vector<std::string> assignmentTexts;
    std::string firstText;
    std::string secondText;
    CLI::App *get = app.add_subcommand("get", "Read buzzer values: slot, setting number, value (default all eight slots)");
    get->add_option("slots", slotTexts, "Slots 0 to 7")->type_name("SLOT");
    CLI::App *set = app.add_subcommand("set", "Write buzzer values (values 0 to 65535)");
    set->add_option("assignments", assignmentTexts, "SLOT=VALUE pairs, as 2=5")->required()->type_name("SLOT=VALUE");
    CLI::App *ring = app.add_subcommand("ring", "Sound the buzzer once with two parameter bytes");
    ring->add_option("first", firstText, "First parameter byte, 0 to 255 (decimal or 0x hex)")->required()->type_name("BYTE");
    ring->add_option("second", secondText, "Second parameter byte, 0 to 255")->required()->type_name("BYTE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &failure) {
        const int status = app.exit(failure);
        return status == 0 ? kExitOk : kExitUsage;
    }

    // Everything is checked before any port is opened.
    auto usage = [](const std::string &message) {
        std::fprintf(stderr, "dorvel: %s\nRun with --help for more information.\n", message.c_str());
        return static_cast<int>(kExitUsage);
    };
    Request request;
    std::string error;
    if (get->parsed()) {
        request.command = Command::Get;
        if (!ParseSlots(slotTexts, request.setting.Flags, error)) {
            return usage(error);
        }
    } else if (set->parsed()) {
        request.command = Command::Set;
        std::vector<Assignment> assignments;
        if (!ParseAssignments(assignmentTexts, assignments, error)) {
            return usage(error);
        }
        for (const Assignment &assignment : assignments) {
            request.setting.Value[assignment.slot] = assignment.value;
            request.setting.Flags = static_cast<uint8_t>(request.setting.Flags | (1U << assignment.slot));
        }
    } else {
        request.command = Command::Ring;
        if (!ParseRingByte("first", firstText, request.ring.First, error) ||
            !ParseRingByte("second", secondText, request.ring.Second, error)) {
            return usage(error);
        }
    }
    settings.line.parity = parity == "odd" ? Parity::Odd : parity == "even" ? Parity::Even
                         : parity == "mark" ? Parity::Mark : parity == "space" ? Parity::Space : Parity::None;
    settings.line.flow = flow == "xonxoff" ? Flow::XonXoff : flow == "rtscts" ? Flow::RtsCts
                       : flow == "dtrdsr" ? Flow::DtrDsr : Flow::None;
    for (const std::string &fault : simFaults) {
        if (fault == "no-reply") settings.simFaults.noReply = true;
        if (fault == "other-setting") settings.simFaults.otherSetting = true;
        if (fault == "garbled") settings.simFaults.garbled = true;
        if (fault == "busy") settings.simFaults.busySends = 1000;
    }
    if (portTexts.empty()) {
        portTexts.emplace_back("sim");
    }
    std::vector<PrinterRun> runs(portTexts.size());
    std::set<std::string> simStates;
    std::set<std::string> devices;
    for (size_t i = 0; i < portTexts.size(); ++i) {
        if (!ParsePortTarget(portTexts[i], runs[i].target, error)) {
            return usage(error);
        }
        const PortTarget &target = runs[i].target;
        if (target.kind == PortKind::Simulator) {
            const std::string state = target.path.empty() ? settings.simStatePath : target.path;
            if (!simStates.insert(state).second) {
                return usage("two simulated printers would share the state file " + state +
                             "; give each its own with sim:FILE");
            }
        } else if (target.kind != PortKind::Tcp && !devices.insert(target.path).second) {
            return usage("the device " + target.path + " is named twice");
        }
    }

    if (libraryPath.empty()) {
        libraryPath = DefaultLibraryPath();
    }
    std::unique_ptr<DorvelLibrary> library = DorvelLibrary::Load(libraryPath, error);
    if (!library) {
        std::fprintf(stderr, "dorvel: %s\nBuild the library (it is built beside this program) or point "
                             "--library at libDorvel.so.\n", error.c_str());
        if (json) {
            std::printf("{\"command\":\"%s\",\"exit_status\":%d,\"error\":%s}\n", CommandName(request.command),
                        static_cast<int>(kExitLibrary), JsonString(error).c_str());
        }
        return kExitLibrary;
    }

    const bool showProgress = progressMode == "always" || (progressMode == "auto" && isatty(STDERR_FILENO) != 0);
    std::vector<std::string> labels;
    for (const PrinterRun &run : runs) {
        labels.push_back(run.target.text);
    }
    ProgressDisplay display(showProgress, labels);
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back(RunPrinter, std::cref(library->exports()), std::cref(settings), std::cref(request),
                             std::ref(display), i, std::ref(runs[i]));
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    display.Close();

    int exitStatus = kExitOk;
    for (const PrinterRun &run : runs) {
        if (run.exitStatus != kExitOk) {
            exitStatus = run.exitStatus;
            break;
        }
    }
    if (json) {
        for (const PrinterRun &run : runs) {
            PrintFailures(request, run);
        }
        PrintJson(request, runs, exitStatus);
    } else {
        PrintText(request, runs);
    }
    return exitStatus;
}

}  // namespace
}  // namespace dorvel_cli

int main(int argc, char **argv) {
    try {
        return dorvel_cli::Main(argc, argv);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "dorvel: %s\n", failure.what());
        return dorvel_cli::kExitLibrary;
    }
}
