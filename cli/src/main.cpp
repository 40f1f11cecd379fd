// dorvel: reads, changes and tests the buzzer settings of receipt printers
// through libDorvel, on the built-in simulator, TCP, serial lines and USB
// printer-class devices.
//
// main reads as its steps: parse and check the command line, hold the
// signals, load the library, run every printer, print, exit.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "console.h"
#include "descriptor_limit.h"
#include "interrupts.h"
#include "json_output.h"
#include "library.h"
#include "options.h"
#include "output_end.h"
#include "ports_run.h"
#include "progress.h"
#include "run.h"
#include "serve/serve_run.h"
#include "status_output.h"
#include "terminal_text.h"
#include "text_output.h"

namespace dorvel_cli {
namespace {

int Main(int argc, char **argv) {
    Invocation invocation;
    const int parsed = ParseCommandLine(argc, argv, invocation);
    if (parsed >= 0) {
        return EndOutput(parsed);
    }
    InstallInterruptHandlers(invocation.quiet);
    const Request &request = invocation.request;
    if (request.command == Command::Ports) {
        return EndOutput(RunPorts(invocation));  // no library, no printer
    }

    std::string error;
    const std::string libraryPath = invocation.libraryPath.empty() ? DefaultLibraryPath() : invocation.libraryPath;
    std::unique_ptr<DorvelLibrary> library = DorvelLibrary::Load(libraryPath, error);
    if (!library) {
        Message(error + "; build the library (it is built beside this program), install libdorvel1, or name it "
                        "with --library or DORVEL_LIBRARY");
        if (invocation.json) {
            PrintJsonError(CommandName(request.command), kExitLibrary, error);
        }
        return EndOutput(kExitLibrary);
    }
    // Without a place for its values the simulator's open says why.
    if (invocation.defaultPort && !invocation.quiet && !invocation.settings.simStatePath.empty()) {
        Message("no printer chosen (no --port, --printer, --all, DORVEL_PORT or default printer): using the "
                "built-in simulated printer (values in " + invocation.settings.simStatePath + ")");
    }
    if (invocation.serve.requested) {
        return EndOutput(RunServe(invocation, library->exports()));
    }

    // Each printer costs its run and its result, and its label only when
    // the bar is drawn; the workers are --jobs, however many printers.
    const bool showProgress = ShowProgress(invocation.progressMode);
    std::vector<PrinterRun> runs(invocation.ports.size());
    std::vector<std::string> labels;
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].port = std::move(invocation.ports[i]);
        runs[i].printer = std::move(invocation.printerNames[i]);
        if (showProgress) {
            labels.push_back(Visible(runs[i].Label()));
        }
    }
    if (invocation.json) {
        ArmSecondSignalDocuments(SecondSignalDocuments(request, runs), runs.size());
    }
    ProgressDisplay display(showProgress, std::move(labels));
    PrepareDescriptorsFor(std::min(runs.size(), invocation.settings.jobs));
    RunPrinters(library->exports(), invocation.settings, request, display, runs);
    display.Close();
    DisarmSecondSignalDocuments();

    // A signal held from here on finds the work done and only output left:
    // the status and the report are those of this moment.
    const int signal = HeldSignal();
    const int exitStatus = OverallExitStatus(runs, signal);
    if (request.command == Command::Status && invocation.json) {
        PrintJson(request, runs, exitStatus, signal);  // everything is in the document, nothing on stderr
    } else if (request.command == Command::Status) {
        PrintStatusTable(runs);
    } else if (invocation.json) {
        for (const PrinterRun &run : runs) {
            PrintFailures(request, run);
        }
        PrintJson(request, runs, exitStatus, signal);
    } else {
        PrintText(request, runs);
    }
    if (signal != 0) {
        bool stopped = false;
        for (const PrinterRun &run : runs) {
            stopped = stopped || run.interruptedBy != 0;
        }
        std::fprintf(stderr, "dorvel: interrupted by %s%s\n", SignalName(signal),
                     stopped ? "" : " once every call had finished");
    }
    return EndOutput(exitStatus);
}

}  // namespace
}  // namespace dorvel_cli

int main(int argc, char **argv) {
    dorvel_cli::PrepareConsole(argc, argv);
    try {
        return dorvel_cli::Main(argc, argv);
    } catch (const std::exception &failure) {
        dorvel_cli::Message(failure.what());
        if (dorvel_cli::AsksForJson(argc, argv)) {
            dorvel_cli::PrintJsonError(nullptr, dorvel_cli::kExitLibrary, failure.what());
        }
        return dorvel_cli::EndOutput(dorvel_cli::kExitLibrary);
    }
}
