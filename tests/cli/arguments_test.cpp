// Command lines that dorvel refuses before anything is sent: a printer that
// listens on loopback sees no connection.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// A listening socket that records whether anyone connected.
class Listener {
public:
    // sin_port stays 0 from the value-initialised address, so bind lets the kernel choose a free
    // port. Runs side by side therefore do not clash, and no fixed number can be taken already.
    Listener() {
        // SOCK_NONBLOCK lets accept return at once when nobody has connected; a blocking accept
        // would hang every test that passes. SOCK_CLOEXEC keeps the descriptor from surviving the
        // exec of a child program.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // From here on the kernel completes connections by itself and queues them. A client that
        // connects and exits before anyone calls accept is still found later.
        listen(fd_, 4);
        socklen_t length = sizeof address;
        // Only getsockname tells which port was chosen. It must follow bind, and the number comes
        // in network byte order, hence ntohs.
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    std::string Port() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // Takes one connection off the queue, so a true answer uses it up and the next call speaks of
    // the next client. With an empty queue accept gives -1 and the answer is false. Ask only after
    // the program under test has ended, or a later connection goes unseen.
    bool SomeoneConnected() {
        const int client = accept(fd_, nullptr, nullptr);
        if (client >= 0) {
            close(client);
            return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// One refused command line. args follow the options common to all cases, and name becomes part of
// the googletest name, so it must be unique in the table and made of letters and digits.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    // Looked for anywhere in stderr, so a distinctive piece of the message is enough.
    const char *message;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const UsageCase &value, std::ostream *out) { *out << value.name; }


class RefusedCommandLine : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RefusedCommandLine, ExitsTwoWithAMessageAndSendsNothing) {
    Listener printer;
    TempDir dir;
    std::vector<std::string> args = {"--port", printer.Port(), "--sim-state", dir.path() + "/state"};
    // The case's words go last: its options still stand before the subcommand, and a --port among
    // them adds a printer to the listener instead of replacing it.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // The run is over and its exit status known, so a connection made at any moment of it would be
    // queued by now.
    EXPECT_FALSE(printer.SomeoneConnected());
    EXPECT_FALSE(FileExists(dir.path() + "/state"));
}

// Numeric cases sit just past a limit: slot 8 of 0 to 7, 65536 or 0x10000 for a value, 256 or
// 0x100 for a ring byte. SlotNegative needs "--", or -1 would be read as an option.
// HexValueTooLarge puts a good assignment before the bad one, so one mistake must stop the whole
// line. The lambda at the end turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "dorvel: no command given\nusage: dorvel [OPTIONS] get [SLOT...]\n"},
        UsageCase{"SlotEight", {"get", "8"}, "bad slot '8': a slot is a number from 0 to 7"},
        UsageCase{"SlotNotANumber", {"get", "1", "x"}, "bad slot 'x'"},
        UsageCase{"SlotNegative", {"get", "--", "-1"}, "bad slot '-1'"},
        UsageCase{"ValueTooLarge", {"set", "0=65536"}, "bad value in '0=65536': a value is a number from 0 to 65535"},
        UsageCase{"HexValueTooLarge", {"set", "1=2", "0=0x10000"}, "bad value in '0=0x10000'"},
        UsageCase{"ValueMissing", {"set", "0="}, "bad value in '0='"},
        UsageCase{"NoEquals", {"set", "3"}, "write SLOT=VALUE"},
        UsageCase{"SetSlotOutOfRange", {"set", "8=1"}, "bad slot in '8=1'"},
        UsageCase{"SlotTwice", {"set", "1=2", "1=3"}, "slot 1 is given more than once"},
        UsageCase{"SetNothing", {"set"}, "assignments is required"},
        UsageCase{"RingByteTooLarge", {"ring", "256", "0"}, "bad first ring byte '256'"},
        UsageCase{"RingHexTooLarge", {"ring", "0", "0x100"}, "bad second ring byte '0x100'"},
        UsageCase{"RingOneByte", {"ring", "1"}, "second is required"},
        UsageCase{"UnknownTransport", {"--port", "carrier-pigeon://coop", "get"}, "unknown transport"},
        UsageCase{"TcpPortOutOfRange", {"--port", "tcp://127.0.0.1:70000", "get"},
                  "the TCP port must be a number from 1 to 65535"},
        UsageCase{"TcpNoHost", {"--port", "tcp://", "get"}, "no host name"},
        UsageCase{"SameStateTwice", {"--port", "sim", "--port", "sim", "get"}, "share the state file"},
        UsageCase{"ZeroTimeout", {"--timeout", "0", "get"}, "dorvel: --timeout"},
        UsageCase{"UnknownParity", {"--parity", "sometimes", "get"}, "dorvel: --parity"},
        UsageCase{"FaultSettingOutOfRange", {"--sim-fault-setting", "256", "get"}, "dorvel: --sim-fault-setting"},
        UsageCase{"UnknownCommand", {"erase"}, "dorvel: unknown command \"erase\"\nusage: dorvel [OPTIONS] get"},
        UsageCase{"UnknownOption", {"--colour", "get"}, "dorvel: unknown option '--colour'"},
        UsageCase{"ExtraArgument", {"ring", "1", "2", "3"}, "dorvel: unexpected argument '3'"},
        UsageCase{"NoVerifyIsForSet", {"get", "--no-verify"}, "dorvel: "},
        UsageCase{"ClampOutOfRange", {"--sim-clamp-writes", "65536", "set", "0=1"}, "dorvel: --sim-clamp-writes"},
        UsageCase{"UnknownFault", {"--sim-fault", "gremlins", "get"}, "dorvel: --sim-fault"},
        UsageCase{"ShortUsageNamesApply", {"erase"}, "\n       dorvel [OPTIONS] apply [--dry-run] FILE\n"},
        UsageCase{"ApplyTwoProfiles", {"apply", "a.json", "b.json"}, "dorvel: unexpected argument 'b.json'"},
        UsageCase{"DryRunIsForApply", {"set", "--dry-run", "0=1"}, "dorvel: unknown option '--dry-run'"}),
    [](const ::testing::TestParamInfo<UsageCase> &param) { return std::string(param.param.name); });

// A word that misspells a subcommand gets the subcommand it most likely
// means, from the table that --help lists; one too far from any gets the
// short usage. Exit 2, one document with --json.
TEST(CommandLine, AMisspeltCommandGetsWhatItMayMean) {
    // The misspellings cover swapped letters (gte, stauts, prots), a doubled one (sett), a dropped
    // one (aply) and a wrong capital (Ring). The last two words resemble no subcommand and expect
    // the usage instead.
    for (const auto &[word, err] : std::vector<std::pair<std::string, std::string>>{
             {"gte", "dorvel: unknown command \"gte\": did you mean \"get\"?\n"},
             {"sett", "dorvel: unknown command \"sett\": did you mean \"set\"?\n"},
             {"stauts", "dorvel: unknown command \"stauts\": did you mean \"status\"?\n"},
             {"aply", "dorvel: unknown command \"aply\": did you mean \"apply\"?\n"},
             {"prots", "dorvel: unknown command \"prots\": did you mean \"ports\"?\n"},
             {"Ring", "dorvel: unknown command \"Ring\": did you mean \"ring\"?\n"},
             {"erase", "dorvel: unknown command \"erase\"\nusage: dorvel [OPTIONS] get [SLOT...]\n"},
             {"x", "dorvel: unknown command \"x\"\nusage: dorvel [OPTIONS] get [SLOT...]\n"},
         }) {
        SCOPED_TRACE(word);
        const Outcome outcome = Dorvel({word});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.out, "");
        // Compares only the beginning, because the usage runs on past the line expected here. A
        // stderr shorter than err gives a shorter substring and a plain mismatch, not an
        // exception.
        EXPECT_EQ(outcome.err.substr(0, err.size()), err);
        if (err.find("did you mean") != std::string::npos) {
            EXPECT_EQ(outcome.err, err) << "the suggestion alone";
        }
    }
    // With --json the same error moves to stdout, without the "dorvel: " prefix. command is null
    // because gte names no subcommand, and printers is empty.
    const Outcome json = Dorvel({"--json", "gte"});
    EXPECT_EQ(json.exitStatus, 2);
    EXPECT_EQ(json.out, "{\"schema\":1,\"command\":null,\"exit_status\":2,\"error\":\"unknown command \\\"gte\\\": "
                        "did you mean \\\"get\\\"?\",\"interrupted\":null,\"printers\":[]}\n");
    // The names suggested are those --help lists.
    const Outcome help = Dorvel({"--help"});
    // The line break and two spaces before the name, and the space after it, tie the match to the
    // start of an indented help line; a mention of "set" inside a sentence does not count.
    for (const char *name : {"get", "set", "ring", "apply", "status", "ports"}) {
        EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    }
}

// The same printer named twice, in two spellings: two engines would fight
// over it.
TEST(CommandLine, ThePrinterNamedTwiceIsRefused) {
    // A real listener, so that a duplicate which slipped through would show up as a connection and
    // not merely as a different error.
    Listener printer;
    const std::string port = printer.Port();
    const std::string number = port.substr(port.rfind(':') + 1);
    char hex[16];
    // The port in hexadecimal, 40213 becoming 0x9d15. The longest result, "0xffff", fits the
    // buffer with room to spare.
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(std::stoul(number)));
    TempDir dir;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--port", port, "--port", port},
         "--port " + port + " and --port " + port + " name the same printer 127.0.0.1 port " + number +
             ": two engines would fight over one printer; give each printer once"},
        {{"--port", port, "--port", "tcp://127.0.0.1:" + std::string(hex)}, "name the same printer 127.0.0.1 port"},
        // A numeric host in another spelling of its address, a query or not.
        {{"--port", port, "--port", "tcp://127.1:" + number + "?timeout=500"},
         "--port " + port + " and --port tcp://127.1:" + number +
             "?timeout=500 name the same printer 127.0.0.1 port " + number},
        {{"--port", "tcp://0x7f000001:" + number, "--port", "tcp://2130706433:" + number},
         "name the same printer 127.0.0.1 port " + number},
        {{"--port", "tcp://[::1]:" + number, "--port", "tcp://[0:0::1]:" + number},
         "name the same printer ::1 port " + number},
        {{"--port", "tcp://LocalHost:9100", "--port", "tcp://localhost"}, "name the same printer localhost port 9100"},
        {{"--port", port, "--port", "/dev/ttyS0", "--port", "serial:/dev/ttyS0"},
         "--port /dev/ttyS0 and --port serial:/dev/ttyS0 name the same device /dev/ttyS0"},
        {{"--port", port, "--port", "sim:" + dir.path() + "/a", "--port", "sim:" + dir.path() + "/./a"},
         "two simulated printers would share the state file"},
    };
    for (const auto &[ports, message] : cases) {
        std::vector<std::string> args = ports;
        args.push_back("get");
        const Outcome outcome = Dorvel(args);
        EXPECT_EQ(outcome.exitStatus, 2) << message;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
        EXPECT_FALSE(printer.SomeoneConnected());
    }
    EXPECT_FALSE(FileExists(dir.path() + "/a"));
}

TEST(CommandLine, HelpAndVersionExitZero) {
    const Outcome help = Dorvel({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("tcp://HOST[:PORT]"), std::string::npos);
    // Each phrase must stand in the help unbroken, so rewrapping or rewording that text there
    // fails here.
    for (const char *part : {"Exit status: 0 success", "5 all went well but stdout could not be written",
                             "128+N stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)", "-v,--verbose",
                             "--trace", "-q,--quiet", "--no-verify", "--no-check", "reads slot 0 (setting 119)",
                             "ignore-writes", "--sim-clamp-writes MAX", "2 bad command line, configuration file or profile",
                             "apply reads a profile"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // A subcommand's own help must list the options that belong to it; get refuses --no-verify in
    // the table of usage cases.
    const Outcome set = Dorvel({"set", "--help"});
    EXPECT_EQ(set.exitStatus, 0);
    EXPECT_NE(set.out.find("--no-verify"), std::string::npos) << set.out;
    const Outcome apply = Dorvel({"apply", "--help"});
    EXPECT_EQ(apply.exitStatus, 0);
    EXPECT_NE(apply.out.find("--dry-run"), std::string::npos) << apply.out;
    // Only the start of the output is compared: rfind with position 0 can match nowhere else, so 0
    // means "begins with".
    const Outcome version = Dorvel({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // The library line is tested in library_test.cpp.
    EXPECT_EQ(version.out.rfind("dorvel " DORVEL_VERSION "\nlibrary: ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace dorvel_cli_test
