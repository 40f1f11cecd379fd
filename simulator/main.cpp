// dorvel-printer-sim: serves simulated printers over TCP or a pseudo-terminal.
//
//   dorvel-printer-sim [--listen [ADDRESS:]PORT] [--printers N]
//                                      prints "listening on ADDRESS:PORT" per printer
//   dorvel-printer-sim --pty           prints "pty /dev/pts/N"
//
// Logs to stderr, each line naming its printer; stops on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "dorvel_sim/printer_model.h"
#include "dorvel_sim/transports.h"
#include "options.h"

namespace {

void LogLine(const std::string &printer, const std::string &line) {
    std::fprintf(stderr, "dorvel-printer-sim: %s: %s\n", printer.c_str(), line.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char **argv) {
    using namespace dorvel::sim;
    SimOptions options;
    const int parsed = ParseCommandLine(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }

    std::vector<std::unique_ptr<PrinterModel>> models;
    std::vector<PrinterModel *> fleet;
    for (size_t i = 0; i < options.printers; ++i) {
        models.push_back(std::make_unique<PrinterModel>());
        for (const auto &assignment : options.values) {
            models.back()->SetValue(assignment.first, assignment.second);
        }
        models.back()->SetFaults(options.faults);
        fleet.push_back(models.back().get());
    }

    // The signals are taken by sigwait below, not by a handler; block them
    // before any thread starts so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    std::unique_ptr<TcpServer> tcp;
    std::unique_ptr<PtyServer> pty;
    std::vector<std::string> names;
    if (options.pty) {
        pty = std::make_unique<PtyServer>(*fleet.front());
        if (!pty->Open(&error)) {
            std::fprintf(stderr, "dorvel-printer-sim: %s\n", error.c_str());
            return kExitCannotServe;
        }
        names.push_back(pty->device());
        if (!options.quiet) {
            const std::string name = names.front();
            fleet.front()->SetLogSink([name](const std::string &line) { LogLine(name, line); });
            pty->SetLog([name](size_t, const std::string &line) { LogLine(name, line); });
        }
        if (!pty->Start(&error)) {
            std::fprintf(stderr, "dorvel-printer-sim: %s\n", error.c_str());
            return kExitCannotServe;
        }
        std::printf("pty %s\n", names.front().c_str());
    } else {
        tcp = std::make_unique<TcpServer>(fleet, options.address, options.port);
        tcp->SetIdleTimeout(options.idleTimeoutS);
        if (!tcp->Listen(&error)) {
            std::fprintf(stderr, "dorvel-printer-sim: %s\n", error.c_str());
            return kExitCannotServe;
        }
        for (size_t i = 0; i < fleet.size(); ++i) {
            names.push_back(tcp->Endpoint(i));
        }
        if (!options.quiet) {
            for (size_t i = 0; i < fleet.size(); ++i) {
                const std::string name = names[i];
                fleet[i]->SetLogSink([name](const std::string &line) { LogLine(name, line); });
            }
            tcp->SetLog([names](size_t printer, const std::string &line) { LogLine(names[printer], line); });
        }
        if (!tcp->Start(&error)) {
            std::fprintf(stderr, "dorvel-printer-sim: %s\n", error.c_str());
            return kExitCannotServe;
        }
        for (const std::string &name : names) {
            std::printf("listening on %s\n", name.c_str());
        }
    }
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    if (tcp) {
        tcp->Stop();
    }
    if (pty) {
        pty->Stop();
    }
    unsigned long long unrecognised = 0;
    for (const PrinterModel *model : fleet) {
        unrecognised += model->UnrecognisedBytes();
    }
    std::fprintf(stderr, "dorvel-printer-sim: stopped (%s); %llu unrecognised byte(s)\n",
                 received == SIGINT ? "SIGINT" : "SIGTERM", unrecognised);
    return kExitStopped;
}
