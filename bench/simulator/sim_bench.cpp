// Times the library's 8-value read (GetBuzzerSetting with every flag) against
// the simulated printer, in-process, over TCP on loopback and over a
// pseudo-terminal; and the model alone taking 256 KiB of value requests in one
// Write (linear time, not quadratic). A benchmark, not a test: run it by hand.
//
//   dorvel_sim_bench [rounds]      (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dorvel_sim/in_process_port.h"
#include "test_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures how long an eight-value read takes over three transports, and how long the printer
// model needs for a large batch of requests. TimeReads opens an engine on the given port, repeats
// the read and closes the engine again; Report prints the figures or a failure. The library
// wrapper is built on the first call of Library() and shared by all cases, so main checks that it
// loaded before timing anything. A transport that fails is reported and the next one still runs.
dorvel::testhost::DorvelLibrary &Library() {
    static dorvel::testhost::DorvelLibrary library(DORVEL_LIBRARY_FILE);
    return library;
}

// Mean and worst microseconds per read; false if a read failed.
bool TimeReads(PortApi *api, int rounds, double &meanUs, double &worstUs) {
    DorvelHandle engine = Library().Initialize(api);
    if (engine == nullptr) {
        return false;
    }
    bool ok = true;
    double total = 0;
    worstUs = 0;
    for (int i = 0; i < rounds && ok; ++i) {
        // Zeroed anew each round, so the check of Value[7] cannot pass on a value left from the
        // round before.
        BuzzerSetting setting{};
        setting.Flags = 0xFF;
        const Clock::time_point start = Clock::now();
        ok = Library().GetBuzzerSetting(engine, &setting) == RESULT_OK && setting.Value[7] == 10;
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        total += us;
        worstUs = us > worstUs ? us : worstUs;
    }
    Library().Finalize(&engine);
    // The loop stops at the first failure but the divisor stays rounds, so the mean holds only
    // when ok is true.
    meanUs = total / rounds;
    return ok;
}

void Report(const char *name, bool ok, int rounds, double meanUs, double worstUs) {
    if (ok) {
        std::printf("%-10s %5d reads of 8 values: mean %8.1f us, worst %8.1f us\n", name, rounds, meanUs, worstUs);
    } else {
        std::printf("%-10s failed\n", name);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for text that is no number; max lifts that and negatives to 1, so the mean
    // never divides by zero.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!Library().ok()) {
        std::fprintf(stderr, "cannot load %s: %s\n", DORVEL_LIBRARY_FILE, Library().error().c_str());
        return 1;
    }
    double mean = 0;
    double worst = 0;
    {
        dorvel::sim::PrinterModel model;
        dorvel::sim::InProcessPort port(model);
        const bool ok = TimeReads(port.api(), rounds, mean, worst);
        Report("in-process", ok, rounds, mean, worst);
    }
    {
        const dorvel::sim::Bytes request = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x77};
        dorvel::sim::Bytes input;
        // Only whole requests go in: 37449 of 7 bytes make 262143, one byte under the limit.
        while (input.size() + request.size() <= 256 * 1024) {
            input.insert(input.end(), request.begin(), request.end());
        }
        dorvel::sim::PrinterModel model;
        const Clock::time_point start = Clock::now();
        model.Write(input);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("model      %5zu requests in one write: %8.1f ms, %zu replies\n", input.size() / request.size(), ms,
                    model.QueuedReplyChunks());
    }
    for (const bool pty : {false, true}) {
        dorvel::testhost::SimProcess sim(DORVEL_SIM_PROGRAM,
                                         pty ? std::vector<std::string>{"--pty", "--quiet"}
                                             : std::vector<std::string>{"--quiet"});
        if (!sim.ok()) {
            Report(pty ? "pty" : "tcp", false, rounds, 0, 0);
            continue;
        }
        dorvel::testhost::StreamPort port(
            pty ? dorvel::testhost::StreamPort::Kind::Pty : dorvel::testhost::StreamPort::Kind::Tcp, sim.Where());
        // If the port did not open, mean and worst still hold the previous case's figures; Report
        // leaves them out when ok is false.
        const bool ok = port.ok() && TimeReads(port.api(), rounds, mean, worst);
        Report(pty ? "pty" : "tcp", ok, rounds, mean, worst);
    }
    return 0;
}
