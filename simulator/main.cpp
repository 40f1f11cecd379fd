// dorvel-printer-sim: serves simulated printers over TCP or a pseudo-terminal.
//
//   dorvel-printer-sim [--listen [ADDRESS:]PORT] [--printers N] [--threads N]
//                                      prints "listening on ADDRESS:PORT" per printer
//   dorvel-printer-sim --pty           prints "pty /dev/pts/N"
//
// Logs to stderr as it happens (log_writer.h), each line naming its printer;
// stops on SIGTERM or SIGINT (stop_signals.h).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dorvel_sim/printer_model.h"
#include "dorvel_sim/transports.h"
#include "dorvel_sim/log_writer.h"
#include "options.h"
#include "stop_signals.h"

namespace {

using namespace dorvel::sim;

// One model per printer, with the values and faults asked for. Nobody asks a
// model of this program for its history: its log is written as it happens.
std::vector<std::unique_ptr<PrinterModel>> MakeFleet(const SimOptions &options) {
    std::vector<std::unique_ptr<PrinterModel>> models;
    for (size_t i = 0; i < options.printers; ++i) {
        models.push_back(std::make_unique<PrinterModel>());
        models.back()->SetKeptEntries(0);
        for (const auto &assignment : options.values) {
            models.back()->SetValue(assignment.first, assignment.second);
        }
        models.back()->SetFaults(options.faults);
    }
    return models;
}

int CannotServe(LogWriter &log, const std::string &error) {
    log.Line("dorvel-printer-sim: " + error);
    return kExitCannotServe;
}

// The servers of this run: a pseudo-terminal or a TCP fleet, and the names
// their printers have in the log.
struct Servers {
    std::unique_ptr<PtyServer> pty;
    std::unique_ptr<TcpServer> tcp;
    std::vector<std::string> names;

    void Stop() {
        if (tcp) {
            tcp->Stop();
        }
        if (pty) {
            pty->Stop();
        }
    }
};

// Opens the terminal, or listens on every port, and names the printers; an
// exit status, or -1 to go on.
int Open(const SimOptions &options, const std::vector<PrinterModel *> &fleet, Servers &servers, LogWriter &log) {
    std::string error;
    if (options.pty) {
        servers.pty = std::make_unique<PtyServer>(*fleet.front());
        if (!servers.pty->Open(&error)) {
            return CannotServe(log, error);
        }
        servers.names.push_back(servers.pty->device());
        return -1;
    }
    servers.tcp = std::make_unique<TcpServer>(fleet, options.address, options.port);
    servers.tcp->SetIdleTimeout(options.idleTimeoutS);
    servers.tcp->SetThreads(options.threads);
    if (!servers.tcp->Listen(&error)) {
        return CannotServe(log, error);
    }
    for (size_t i = 0; i < fleet.size(); ++i) {
        servers.names.push_back(servers.tcp->Endpoint(i));
    }
    const size_t atOnce = servers.tcp->HostsAtOnce();
    unsigned long long limit = 0;
    if (atOnce < fleet.size() && OpenFileLimit(limit)) {
        log.Line("dorvel-printer-sim: a limit of " + std::to_string(limit) +
                 " open files (ulimit -Hn) serves " + std::to_string(fleet.size()) + " printers but only " +
                 std::to_string(atOnce) +
                 " hosts at once; another host waits in its printer's backlog until a connection closes (" +
                 std::to_string(TcpServer::DescriptorsNeeded(fleet.size(), servers.tcp->threads())) +
                 " open files would serve a host on every printer)");
    }
    return -1;
}

// Sends each printer's log lines, and its server's, to the log.
void Attach(const std::vector<PrinterModel *> &fleet, Servers &servers, LogWriter &log) {
    const std::vector<std::string> &names = servers.names;
    for (size_t i = 0; i < fleet.size(); ++i) {
        const std::string prefix = "dorvel-printer-sim: " + names[i] + ": ";
        fleet[i]->SetLogSink([prefix, &log](const std::string &line) { log.Line(prefix + line); });
    }
    auto serverLog = [&names, &log](size_t printer, const std::string &line) {
        log.Line("dorvel-printer-sim: " + names[printer] + ": " + line);
    };
    if (servers.pty) {
        servers.pty->SetLog(serverLog);
    } else {
        servers.tcp->SetLog(serverLog);
    }
}

// Starts serving and says where; an exit status, or -1 to go on.
int Start(Servers &servers, LogWriter &log) {
    std::string error;
    if (servers.pty ? !servers.pty->Start(&error) : !servers.tcp->Start(&error)) {
        return CannotServe(log, error);
    }
    for (const std::string &name : servers.names) {
        std::printf(servers.pty ? "pty %s\n" : "listening on %s\n", name.c_str());
    }
    std::fflush(stdout);
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    SimOptions options;
    const int parsed = ParseCommandLine(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }
    const std::vector<std::unique_ptr<PrinterModel>> models = MakeFleet(options);
    std::vector<PrinterModel *> fleet;
    for (const auto &model : models) {
        fleet.push_back(model.get());
    }
    HoldStopSignals();

    LogWriter log(2);  // stderr
    if (!log.Start()) {
        std::fprintf(stderr, "dorvel-printer-sim: no thread for the log\n");
        return kExitCannotServe;
    }
    Servers servers;
    int status = Open(options, fleet, servers, log);
    if (status < 0 && !options.quiet) {
        Attach(fleet, servers, log);
    }
    if (status < 0) {
        status = Start(servers, log);
    }
    if (status >= 0) {
        log.Finish();
        return status;
    }

    const char *received = WaitForStopSignal();
    servers.Stop();
    unsigned long long unrecognised = 0;
    for (const PrinterModel *model : fleet) {
        unrecognised += model->UnrecognisedBytes();
    }
    std::string stopped = "dorvel-printer-sim: stopped (" + std::string(received) +
                          "); " + std::to_string(unrecognised) + " unrecognised byte(s)";
    if (log.Dropped() != 0) {
        stopped += "; " + std::to_string(log.Dropped()) + " log line(s) dropped";
    }
    log.LastLine(stopped);
    log.Finish();
    return kExitStopped;
}
