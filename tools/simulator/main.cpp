// dorvel-printer-sim: serves a simulated printer over TCP or a pseudo-terminal.
//
//   dorvel-printer-sim [--port N] [--address A]     prints "listening on A:N"
//   dorvel-printer-sim --pty                         prints "pty /dev/pts/N"
//
// Logs every command it understood to stderr; stops on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "dorvel_sim/printer_model.h"
#include "dorvel_sim/transports.h"

namespace {

// "119=5" into a setting number and a value.
bool ParseAssignment(const std::string &text, uint8_t &setting, uint16_t &value) {
    const size_t equals = text.find('=');
    // Refuses text without '=' and text with an empty side, such as "=5" or "119=".
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        return false;
    }
    try {
        size_t used = 0;
        const unsigned long s = std::stoul(text.substr(0, equals), &used, 10);
        // stoul stops at the first character it cannot use, so used must reach the '=': "11x=5"
        // stops at 2, not 3, and is refused.
        if (used != equals || s > 255) {
            return false;
        }
        const std::string right = text.substr(equals + 1);
        // Base 0 reads the prefix: 0x10 is 16 and 010 is 8, whereas the setting number is always
        // decimal. "-1" wraps to a huge value and fails the range check.
        const unsigned long v = std::stoul(right, &used, 0);
        if (used != right.size() || v > 65535) {
            return false;
        }
        // The outputs are written only once both halves have passed, so a refused text leaves them
        // untouched.
        setting = static_cast<uint8_t>(s);
        value = static_cast<uint16_t>(v);
        return true;
    } catch (const std::exception &) {
        // stoul throws when there are no digits or the number does not fit an unsigned long.
        return false;
    }
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Serves a simulated receipt printer (buzzer settings, ring) over TCP or a pseudo-terminal."};
    bool usePty = false;
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    std::vector<std::string> assignments;
    bool quiet = false;
    // The fault options below write straight into this object; the model receives it after
    // parsing.
    dorvel::sim::Faults faults;
    CLI::Option *ptyOption =
        app.add_flag("--pty", usePty, "Serve on a new pseudo-terminal instead of TCP (prints its device path)");
    app.add_option("--address", address, "TCP address to listen on (numeric)")
        ->capture_default_str()
        ->excludes(ptyOption);
    app.add_option("--port", port, "TCP port to listen on; 0 picks a free one")
        ->capture_default_str()
        ->excludes(ptyOption);
    app.add_option("--set", assignments, "Initial value, SETTING=VALUE (e.g. 119=5, 120=0x10); repeatable");
    app.add_flag("--quiet", quiet, "Do not log commands to stderr");
    app.add_flag("--no-reply", faults.noReply, "Fault: answer nothing");
    app.add_option("--split-reply", faults.splitReplyAt, "Fault: send each reply as its first N bytes and the rest");
    app.add_flag("--other-setting", faults.replyOtherSetting, "Fault: a value reply names the next setting");
    app.add_flag("--garbled", faults.garbledReply, "Fault: a reply ends with 0D instead of its 00 terminator");
    app.add_option("--fault-setting", faults.faultySetting,
                   "Narrows --no-reply, --other-setting and --garbled to the value requests for setting N")
        ->check(CLI::Range(0, 255))
        ->type_name("N");
    app.add_option("--delay-ms", faults.replyDelayMs, "Fault: wait this many ms before each reply");
    app.add_option("--drop-after", faults.unusableAfterCalls,
                   "Fault: drop the connection after N reads from the host");
    // Returns from main here on a parse error, and also after printing --help.
    CLI11_PARSE(app, argc, argv);

    dorvel::sim::PrinterModel model;
    // Values are set in command-line order before any server runs. A bad one exits with 2, a
    // server that cannot start with 1.
    for (const std::string &text : assignments) {
        uint8_t setting = 0;
        uint16_t value = 0;
        if (!ParseAssignment(text, setting, value)) {
            std::cerr << "dorvel-printer-sim: bad --set " << text << " (want SETTING=VALUE, 0..255 and 0..65535)\n";
            return 2;
        }
        model.SetValue(setting, value);
    }
    model.SetFaults(faults);
    if (!quiet) {
        model.SetLogSink([](const std::string &line) {
            std::fprintf(stderr, "dorvel-printer-sim: %s\n", line.c_str());
            std::fflush(stderr);
        });
    }

    // The signals are taken by sigwait below, not by a handler; block them
    // before any thread starts so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // By default SIGPIPE ends the process. Ignored, a write to a closed pipe, such as a log reader
    // that has quit, merely fails.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    // Both are declared after the model, so they are destroyed before it: their serving threads
    // use it by reference.
    std::unique_ptr<dorvel::sim::TcpServer> tcp;
    std::unique_ptr<dorvel::sim::PtyServer> pty;
    if (usePty) {
        pty = std::make_unique<dorvel::sim::PtyServer>(model);
        if (!pty->Start(&error)) {
            std::cerr << "dorvel-printer-sim: " << error << '\n';
            return 1;
        }
        std::printf("pty %s\n", pty->device().c_str());
    } else {
        tcp = std::make_unique<dorvel::sim::TcpServer>(model, address, port);
        if (!tcp->Start(&error)) {
            std::cerr << "dorvel-printer-sim: " << error << '\n';
            return 1;
        }
        // Printed only after Start, because with --port 0 the real port is known only then.
        std::printf("listening on %s\n", tcp->Endpoint().c_str());
    }
    // Stdout is fully buffered when piped, and main now blocks until a signal. Without the flush,
    // a script waiting for this line would not see it.
    std::fflush(stdout);

    int received = 0;
    // The main thread sleeps here while the server's own thread does the work. A signal that came
    // after the mask was set is still pending and is taken at once.
    sigwait(&stopSignals, &received);
    // Stop waits for the serving thread, so the count printed below is final.
    if (tcp) {
        tcp->Stop();
    }
    if (pty) {
        pty->Stop();
    }
    std::fprintf(stderr, "dorvel-printer-sim: stopped (%s); %llu unrecognised byte(s)\n",
                 received == SIGINT ? "SIGINT" : "SIGTERM",
                 static_cast<unsigned long long>(model.UnrecognisedBytes()));
    return 0;
}
