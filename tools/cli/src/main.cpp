// dorvel: reads, changes and tests the buzzer settings of receipt printers
// through libDorvel, on the built-in simulator, TCP, serial lines and USB
// printer-class devices.
//
// main reads as its steps: parse and check the command line, load the
// library, run every printer, print, exit.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "json_output.h"
#include "library.h"
#include "options.h"
#include "progress.h"
#include "run.h"
#include "text_output.h"

namespace dorvel_cli {
namespace {

int Main(int argc, char **argv) {
    Invocation invocation;
    const int parsed = ParseCommandLine(argc, argv, invocation);
    if (parsed >= 0) {
        return parsed;
    }
    const Request &request = invocation.request;

    std::string error;
    const std::string libraryPath = invocation.libraryPath.empty() ? DefaultLibraryPath() : invocation.libraryPath;
    std::unique_ptr<DorvelLibrary> library = DorvelLibrary::Load(libraryPath, error);
    if (!library) {
        std::fprintf(stderr, "dorvel: %s\nBuild the library (it is built beside this program) or point "
                             "--library at libDorvel.so.\n", error.c_str());
        if (invocation.json) {
            PrintJsonError(request, kExitLibrary, error);
        }
        return kExitLibrary;
    }

    std::vector<PrinterRun> runs(invocation.targets.size());
    std::vector<std::string> labels;
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].target = invocation.targets[i];
        labels.push_back(runs[i].target.text);
    }
    ProgressDisplay display(ShowProgress(invocation.progressMode), labels);
    RunPrinters(library->exports(), invocation.settings, request, display, runs);
    display.Close();

    const int exitStatus = OverallExitStatus(runs);
    if (invocation.json) {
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
