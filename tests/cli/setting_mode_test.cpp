// A printer whose line dies inside its setting mode: it takes set-values and
// goes, before it acts on the mode-exit that follows. The write itself
// reports success (every byte went out); only the read-back that follows
// finds the line dead, and nothing confirms that the printer left its
// setting mode: set and apply say that it may be in it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "loopback_listener.h"

namespace dorvel_cli_test {
namespace {

// A printer on loopback that serves connections one after another: it
// acknowledges mode-enter, answers every value request with 1, and once it
// has taken a set-values command, takes the bytes that follow (the
// mode-exit) into its buffer and closes without acting on them. Its log
// names the commands it acted on, in order.
class DyingPrinter {
public:
    std::string Port() const { return loopback_.Port(); }
    std::string Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

private:
    void Note(const std::string &command) {
        std::lock_guard<std::mutex> lock(mutex_);
        log_ += command + "\n";
    }

    // Waits (bounded) for a byte from client and appends it; false once the
    // host has gone or the wait is over.
    static bool More(int client, std::string &bytes) {
        pollfd readable{client, POLLIN, 0};
        char byte = 0;
        if (poll(&readable, 1, 10000) <= 0 || read(client, &byte, 1) != 1) {
            return false;
        }
        bytes += byte;
        return true;
    }

    // Reads one customized-value command, 1D 28 45 nL nH fn data; what came
    // before it (printer-control 20) is noted and dropped.
    static bool Command(int client, std::string &command, bool &sawControl) {
        command.clear();
        while (command.size() < 3 || command.compare(command.size() - 3, 3, "\x1D\x28\x45") != 0) {
            if (!More(client, command)) {
                return false;
            }
        }
        sawControl = sawControl || command.size() > 3;
        command = "\x1D\x28\x45";
        while (command.size() < 5) {
            if (!More(client, command)) {
                return false;
            }
        }
        const size_t length = static_cast<unsigned char>(command[3]) + 256U * static_cast<unsigned char>(command[4]);
        while (command.size() < 5 + length) {
            if (!More(client, command)) {
                return false;
            }
        }
        return true;
    }

    void Serve(int listener) {
        for (;;) {
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 20000) <= 0) {
                return;
            }
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            ServeOne(client);
            close(client);
        }
    }

    void ServeOne(int client) {
        std::string command;
        bool sawControl = false;
        while (Command(client, command, sawControl)) {
            if (sawControl) {
                Note("printer-control 20");
                sawControl = false;
            }
            const char function = command[5];
            if (function == 0x01) {
                Note("mode-enter");
                (void)!write(client, "\x37\x20\x00", 3);
            } else if (function == 0x06 && command.size() == 7) {
                const std::string setting = std::to_string(static_cast<unsigned char>(command[6]));
                Note("value request " + setting);
                const std::string reply = "\x37\x27" + setting + "\x1F" "1" + std::string(1, '\0');
                (void)!write(client, reply.data(), reply.size());
            } else if (function == 0x05) {
                Note("set-values");
                // The mode-exit reaches the printer's buffer, and it dies.
                std::string modeExit;
                while (modeExit.size() < 9 && More(client, modeExit)) {
                }
                return;
            } else {
                Note("function " + std::to_string(function));
            }
        }
    }

    std::mutex mutex_;
    std::string log_;
    LoopbackPrinter loopback_{[this](int listener) { Serve(listener); }};
};

const char *const kPortErrorHint =
    "The port failed while talking to the printer (connection closed or device error): check the cable or the "
    "network connection and that the printer is still on, then try again.";

TEST(SettingMode, ASetWhosePrinterDiesBeforeModeExitSaysItMayBeInIt) {
    DyingPrinter printer;
    const std::string port = printer.Port();
    const Outcome text = Dorvel({"--port", port, "--timeout", "1000", "set", "1=5"});
    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "dorvel: " + port + ": set slot 1 (setting 120) failed verification: wrote 5, the read-back "
                        "failed: RESULT_PORT_ERROR (-60): " + kPortErrorHint + "\n"
                        "dorvel: " + port + ": the printer may be left in its setting mode, where it prints nothing: "
                        "run the set again once the line works, or switch the printer off and on\n");
    EXPECT_EQ(printer.Log(), "printer-control 20\nmode-enter\nset-values\n");

    const Outcome json = Dorvel({"--json", "--port", port, "--timeout", "1000", "set", "1=5"});
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_EQ(Normalised(json.out),
              "{\"schema\":1,\"command\":\"set\",\"exit_status\":1,\"error\":null,\"interrupted\":null,\"printers\":"
              "[{\"printer\":null,\"port\":\"" + port + "\",\"ok\":false,\"exit_status\":1,\"code\":1,\"result\":"
              "\"RESULT_OK\",\"message\":\"the values written could not all be verified\",\"elapsed_ms\":0,"
              "\"interrupted\":false,\"settings\":[],\"failed\":[],\"written\":[{\"slot\":1,\"setting\":120,"
              "\"value\":5,\"verified\":false,\"read_back\":null,\"read_result\":\"RESULT_PORT_ERROR\"}],"
              "\"may_be_in_setting_mode\":true,\"ring\":null}]}\n");
}

TEST(SettingMode, AnApplyWhosePrinterDiesBeforeModeExitSaysItMayBeInIt) {
    DyingPrinter printer;
    const std::string port = printer.Port();
    TempDir dir;
    const std::string profile = dir.path() + "/profile.json";
    WriteFile(profile, R"({"dorvel_profile": 1, "slots": {"1": 5}})");
    const Outcome text = Dorvel({"--port", port, "--timeout", "1000", "apply", profile});
    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "dorvel: " + port + ": apply slot 1 (setting 120) failed verification: wrote 5, the "
                        "read-back failed: RESULT_PORT_ERROR (-60): " + kPortErrorHint + "\n"
                        "dorvel: " + port + ": the printer may be left in its setting mode, where it prints nothing: "
                        "run the apply again once the line works, or switch the printer off and on\n"
                        "dorvel: " + port + ": apply failed: the values written could not all be verified\n");
    EXPECT_EQ(printer.Log(), "value request 120\nprinter-control 20\nmode-enter\nset-values\n");

    const Outcome json = Dorvel({"--json", "--port", port, "--timeout", "1000", "apply", profile});
    EXPECT_EQ(json.exitStatus, 1);
    const nlohmann::ordered_json entry = nlohmann::ordered_json::parse(json.out)["printers"][0];
    EXPECT_EQ(entry["state"], "failed");
    EXPECT_EQ(entry["may_be_in_setting_mode"], true);
}

// The same printer, written with --no-verify: nothing says the line died,
// nothing is read back, and the write is reported as it went.
TEST(SettingMode, ASetWithoutVerifyReportsTheWriteAsItWent) {
    DyingPrinter printer;
    const Outcome json = Dorvel({"--json", "--port", printer.Port(), "set", "--no-verify", "1=5"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    const nlohmann::ordered_json entry = nlohmann::ordered_json::parse(json.out)["printers"][0];
    EXPECT_EQ(entry["may_be_in_setting_mode"], false);
    EXPECT_EQ(entry["written"][0]["read_result"], nullptr);
}

}  // namespace
}  // namespace dorvel_cli_test
