// Named printers from the configuration file, end to end: dorvel against
// printers of dorvel-printer-sim on loopback and built-in sim:FILE
// printers, with HOME and XDG_CONFIG_HOME in a temporary folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// Replaces every "%KEY%" of text with its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>> &values) {
    // The keys are taken in order over the text as it then stands, so a mark inside an earlier
    // value would be filled by a later key.
    for (const auto &[key, value] : values) {
        const std::string mark = "%" + key + "%";
        // The search goes on after the inserted value. A value that contained its own mark would
        // otherwise be replaced again without end.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// A home of its own for each test: HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS
// and XDG_STATE_HOME in a temporary folder, so that no test reads the
// user's file or the machine's.
class ConfigFile : public ::testing::Test {
protected:
    // These helpers only build paths. Nothing exists there until a test writes it, so a test that
    // writes no file runs as a user without any configuration.
    std::string Home() const { return dir_.path() + "/home"; }
    std::string Xdg() const { return dir_.path() + "/xdg"; }
    std::string Path(const std::string &name) const { return dir_.path() + "/" + name; }
    // The file at the default place ($XDG_CONFIG_HOME/dorvel/config.toml).
    std::string DefaultFile() const { return Xdg() + "/dorvel/config.toml"; }
    // The system's folder ($XDG_CONFIG_DIRS), and the file in it.
    std::string System() const { return dir_.path() + "/etc-xdg"; }
    std::string SystemFile() const { return System() + "/dorvel/config.toml"; }

    // The default places lie several folders deep, so the parents are made first; folders already
    // there are left as they are. Writing to the same path again is how a test would change its
    // file.
    void Write(const std::string &path, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, text);
    }

    // HOME, XDG_CONFIG_HOME and XDG_STATE_HOME here, unless extra gives them.
    std::vector<std::string> Environment(const std::vector<std::string> &extra = {}) const {
        // The extra entries go in first, and each default is added only when no extra entry sets
        // the same variable. The list thus never holds one of these four names twice because of a
        // default.
        std::vector<std::string> env = extra;
        for (const std::string &own : {"HOME=" + Home(), "XDG_CONFIG_HOME=" + Xdg(), "XDG_CONFIG_DIRS=" + System(),
                                       "XDG_STATE_HOME=" + dir_.path() + "/state"}) {
            // The name keeps its '=', and it is matched at the start of the entry only. "HOME="
            // therefore does not take "XDG_CONFIG_HOME=/x" for itself, while an extra
            // "XDG_CONFIG_HOME=" with nothing after it does count and reaches dorvel as an empty
            // variable.
            const std::string name = own.substr(0, own.find('=') + 1);
            if (std::none_of(extra.begin(), extra.end(), [&](const std::string &e) { return e.rfind(name, 0) == 0; })) {
                env.push_back(own);
            }
        }
        return env;
    }

    // Tests of this fixture start dorvel through here to get the private environment. The name
    // hides the namespace's Run, which must be written with its namespace when another program is
    // to be started.
    Outcome Run(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {}) const {
        return Dorvel(args, Environment(extraEnv));
    }

    // A command line (with the environment) that `get 0` refuses.
    struct Refusal {
        // Shown by SCOPED_TRACE, to tell which case of the loop failed.
        const char *name;
        std::vector<std::string> args;
        // Entries "NAME=value", which take the place of the fixture's own for the same name.
        std::vector<std::string> env;
        std::string err;  // the whole of stderr
    };

    // Each refusal exits 2 with its message and nothing on stdout.
    void ExpectRefused(const std::vector<Refusal> &refusals) const {
        // err is compared whole, so a second message or a stray notice fails the case as well as a
        // wrong wording.
        for (const Refusal &refusal : refusals) {
            SCOPED_TRACE(refusal.name);
            std::vector<std::string> args = refusal.args;
            // The subcommand goes last, after the options of the case. A case with empty args is
            // then a bare "get 0", where the environment and the default printer decide.
            args.insert(args.end(), {"get", "0"});
            const Outcome outcome = Run(args, refusal.env);
            EXPECT_EQ(outcome.exitStatus, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, refusal.err);
        }
    }

    // googletest builds a new fixture for each test, so simulated printers keep their values
    // between the runs of one test but not from one test to the next.
    TempDir dir_;
};

TEST_F(ConfigFile, PrintersByNameAllDefaultAndDorvelPort) {
    // Setting 119 is made 7 here while a fresh sim:FILE printer has 1 there. The value read from
    // slot 0 thus shows which kind of printer answered, beside the name at the start of the line.
    SimulatorProcess printers({"--printers", "2", "--set", "119=7"});
    ASSERT_TRUE(printers.started());
    const std::string kitchen = printers.PortArgument(0);
    const std::string counter = printers.PortArgument(1);
    const std::string till = "sim:" + Path("till-state");
    const std::string other = "sim:" + Path("other-state");
    // The ports are known only once the simulator runs, so the file is filled in now. The timeout
    // in hexadecimal, 0x7D0, is 2000.
    Write(DefaultFile(), Filled("# the printers of the shop\n"
                                "default = \"kitchen\"\n"
                                "[printer.kitchen]\n"
                                "port = \"%KITCHEN%\"\n"
                                "[printer.counter]\n"
                                "port = \"%COUNTER%\"\n"
                                "timeout = 0x7D0\n"
                                "[printer.till]\n"
                                "port = \"%TILL%\"\n",
                                {{"KITCHEN", kitchen}, {"COUNTER", counter}, {"TILL", till}}));
    // A printer chosen by name is shown under that name; one given by --port or DORVEL_PORT is
    // shown under its port, even when the file has a name for the same port.
    const std::string kitchen0 = "kitchen: slot 0  setting 119  value 7\n";
    const std::string counter0 = "counter: slot 0  setting 119  value 7\n";
    const std::string till0 = "till: slot 0  setting 119  value 1\n";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
    };
    // The cases settle who wins: -P, -p and --all over DORVEL_PORT's place in the order,
    // DORVEL_PORT over the file's default, and an empty DORVEL_PORT counts for nothing. Printers
    // are listed as the command line gives them, with --all opening out where it stands.
    // InTheOrderGiven also puts options between get and its slot.
    const std::vector<Case> cases = {
        {"TheDefault", {"get", "0"}, {}, kitchen0},
        {"ByName", {"-P", "counter", "get", "0"}, {}, counter0},
        {"LongOptionAndEquals", {"--printer=till", "get", "0"}, {}, till0},
        {"AllInTheFileOrder", {"--all", "get", "0"}, {}, kitchen0 + counter0 + till0},
        {"InTheOrderGiven",
         {"-P", "till", "get", "-p", other, "-P", "counter", "0"},
         {},
         till0 + other + ": slot 0  setting 119  value 1\n" + counter0},
        {"AllAmongOthers", {"-p", other, "--all", "get", "0"}, {}, other + ": slot 0  setting 119  value 1\n" +
                                                                     kitchen0 + counter0 + till0},
        {"DorvelPortOverTheDefault", {"get", "0"}, {"DORVEL_PORT=" + counter}, counter + ": slot 0  setting 119  value 7\n"},
        {"PrinterOverDorvelPort", {"-P", "till", "get", "0"}, {"DORVEL_PORT=" + counter}, till0},
        {"PortOverDorvelPort", {"-p", other, "get", "0"}, {"DORVEL_PORT=" + counter},
         other + ": slot 0  setting 119  value 1\n"},
        {"EmptyDorvelPortIsNotSet", {"get", "0"}, {"DORVEL_PORT="}, kitchen0},
        {"SetByName", {"-P", "counter", "set", "3=32"}, {}, "counter: slot 3  setting 122  value 32  verified\n"},
        {"RingByName", {"-P", "till", "ring", "1", "3"}, {}, "till: ring command sent (first 0x01, second 0x03)\n"},
    };
    // All cases share the same printers and state files. That works because the one that sets a
    // value writes slot 3 while the others read slot 0; a new case that writes slot 0 would change
    // what later ones expect.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args, c.env);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
        // A printer chosen on purpose, or by the file's default, brings no notice, unlike the fall
        // back to the built-in simulator.
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(ConfigFile, JsonEntriesNameTheirPrinter) {
    const std::string kitchen = "sim:" + Path("kitchen-state");
    const std::string other = "sim:" + Path("other-state");
    Write(DefaultFile(), "[printer.kitchen]\nport = \"" + kitchen + "\"\n");
    const Outcome outcome = Run({"--json", "-P", "kitchen", "-p", other, "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const nlohmann::json document = nlohmann::json::parse(outcome.out);
    // This has to be an ASSERT: operator[] of a const nlohmann::json does not check its index, so
    // looking at entries of a shorter array would be undefined behaviour.
    ASSERT_EQ(document["printers"].size(), 2U) << outcome.out;
    EXPECT_EQ(document["printers"][0]["printer"], "kitchen");
    EXPECT_EQ(document["printers"][0]["port"], kitchen);
    EXPECT_EQ(document["printers"][0]["settings"], nlohmann::json::parse(R"([{"slot":0,"setting":119,"value":1}])"));
    // The key is present with null for a printer that has no name, so a reader of the document can
    // tell the two kinds apart without testing whether the key exists.
    EXPECT_TRUE(document["printers"][1]["printer"].is_null());
    EXPECT_EQ(document["printers"][1]["port"], other);
}

// Which file a run reads: --config, else DORVEL_CONFIG, else
// $XDG_CONFIG_HOME/dorvel/config.toml when that is absolute, else
// $HOME/.config/dorvel/config.toml, else the first of the system's in
// $XDG_CONFIG_DIRS. Each file's default printer is named after the place it
// is in.
TEST_F(ConfigFile, WhereTheFileIs) {
    // The printer is called after its place and is the default, so "get 0" prints the name of the
    // file that was read. Each has its own state file, still unwritten, hence the factory value 1.
    const auto place = [this](const std::string &path, const std::string &name) {
        Write(path, "default = \"" + name + "\"\n[printer." + name + "]\nport = \"sim:" + Path(name) + "\"\n");
    };
    // All six files are there in every case. What decides is the order of the places and not the
    // lack of a file, unless a case points a variable elsewhere.
    place(DefaultFile(), "from-xdg");
    place(Home() + "/.config/dorvel/config.toml", "from-home");
    place(Path("environment.toml"), "from-environment");
    place(Path("option.toml"), "from-option");
    place(System() + "/dorvel/config.toml", "from-system");
    place(Path("second-system") + "/dorvel/config.toml", "from-second-system");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *printer;
    };
    // An absolute XDG_CONFIG_HOME replaces the home's place even when it holds no file: with
    // "nowhere" the run goes on to the system's file, although from-home exists. An empty or
    // relative one is as good as not set, and there the home's file is read. In the list of system
    // folders, one without a file is passed over and a relative one is ignored.
    const std::vector<Case> cases = {
        {"XdgConfigHome", {}, {}, "from-xdg"},
        {"HomeWhenXdgIsEmpty", {}, {"XDG_CONFIG_HOME="}, "from-home"},
        {"HomeWhenXdgIsRelative", {}, {"XDG_CONFIG_HOME=relative/config"}, "from-home"},
        {"DorvelConfig", {}, {"DORVEL_CONFIG=" + Path("environment.toml")}, "from-environment"},
        {"EmptyDorvelConfigIsNotSet", {}, {"DORVEL_CONFIG="}, "from-xdg"},
        {"ConfigOverDorvelConfig",
         {"--config", Path("option.toml")},
         {"DORVEL_CONFIG=" + Path("environment.toml")},
         "from-option"},
        // The machine's file, in $XDG_CONFIG_DIRS, when the user has none;
        // the first folder that has one wins, and a user's file wins over it.
        {"SystemWhenTheUserHasNone", {}, {"XDG_CONFIG_HOME=" + Path("nowhere")}, "from-system"},
        {"FirstSystemFolderThatHasOne",
         {},
         {"XDG_CONFIG_HOME=" + Path("nowhere"), "XDG_CONFIG_DIRS=" + Path("none") + ":" + Path("second-system") +
                                                    ":" + System()},
         "from-second-system"},
        {"RelativeSystemFoldersAreNoPlace",
         {},
         {"XDG_CONFIG_HOME=" + Path("nowhere"), "XDG_CONFIG_DIRS=relative:" + System()},
         "from-system"},
        {"TheUsersFileReplacesTheSystems", {}, {"XDG_CONFIG_DIRS=" + Path("second-system")}, "from-xdg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"get", "0"});
        const Outcome outcome = Run(args, c.env);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        // The name before the first colon is the proof of which file was read; the rest of the
        // line is the same for every case.
        EXPECT_EQ(outcome.out, std::string(c.printer) + ": slot 0  setting 119  value 1\n");
        EXPECT_EQ(outcome.err, "");
    }
}

// The test writes no file, so every place is empty. The notice goes to stderr, and stdout holds
// nothing but the value. The path in it follows XDG_STATE_HOME, which the fixture sets, so the run
// stays out of the real user's state.
TEST_F(ConfigFile, WithoutAFileTheBuiltInSimulatorRuns) {
    const Outcome outcome = Run({"get", "0"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "sim: slot 0  setting 119  value 1\n");
    EXPECT_EQ(outcome.err, "dorvel: no printer chosen (no --port, --printer, --all, DORVEL_PORT or default printer): "
                           "using the built-in simulated printer (values in " + dir_.path() +
                               "/state/dorvel/sim-state)\n");
}

// The file is read for --config, -P, --all, and when its default may apply;
// not for a run of --port printers alone, nor for DORVEL_PORT.
TEST_F(ConfigFile, WhenTheFileIsRead) {
    // The broken file serves as a probe: a run that reads it fails, one that leaves it alone
    // succeeds. "[printer.kitchen" has 16 characters, so the parser meets the line break where it
    // wants ']' at column 17.
    Write(DefaultFile(), "[printer.kitchen\n");
    Write(Path("broken.toml"), "[printer.kitchen\n");
    const std::string port = "sim:" + Path("state");
    const std::string defaultRefusal =
        "dorvel: " + DefaultFile() + ":1:17: Error while parsing table header: expected ']', saw '\\n'\n";
    const std::string namedRefusal =
        "dorvel: " + Path("broken.toml") + ":1:17: Error while parsing table header: expected ']', saw '\\n'\n";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;  // empty: not read, the get runs
    };
    // DORVEL_CONFIG only says where the file would be, so it does not cause a reading when --port
    // or DORVEL_PORT has settled the printers. --config does, even when the ports alone would be
    // enough. One -P beside a --port needs the file too.
    const std::vector<Case> cases = {
        {"PortsAlone", {"-p", port}, {}, ""},
        {"DorvelPort", {}, {"DORVEL_PORT=" + port}, ""},
        {"PortsAloneWithDorvelConfig", {"-p", port}, {"DORVEL_CONFIG=" + Path("broken.toml")}, ""},
        {"DefaultMayApply", {}, {}, defaultRefusal},
        {"Printer", {"-p", port, "-P", "kitchen"}, {}, defaultRefusal},
        {"All", {"--all"}, {}, defaultRefusal},
        {"ConfigWithPorts", {"--config", Path("broken.toml"), "-p", port}, {}, namedRefusal},
        {"ConfigWithDorvelPort", {"--config", Path("broken.toml")}, {"DORVEL_PORT=" + port}, namedRefusal},
        {"DorvelConfigMayApply", {}, {"DORVEL_CONFIG=" + Path("broken.toml")}, namedRefusal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"get", "0"});
        const Outcome outcome = Run(args, c.env);
        // The empty message stands for success here, so a case that expects a refusal must give
        // its text.
        if (c.err.empty()) {
            EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
            EXPECT_EQ(outcome.out, port + ": slot 0  setting 119  value 1\n");
        } else {
            EXPECT_EQ(outcome.exitStatus, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, c.err);
            // The first three cases have run get on this very path, so the check also relies on a
            // get leaving no state file behind. A case that writes must not come before these.
            EXPECT_FALSE(FileExists(Path("state")));
        }
    }
}

// A printer's line options come from its table, and an option given on the
// command line wins: the printer answers after 300 ms, the file allows
// 100 ms, --timeout 2000 is enough.
TEST_F(ConfigFile, LineOptionsOfTheFileAndOverTheFile) {
    // The delay lies between the two timeouts, 100 and 2000 ms, with a wide margin on both sides:
    // 200 ms on one and 1700 ms on the other. A slow machine should not turn one result into the
    // other.
    SimulatorProcess printer(PrinterReplyDelay(300));
    ASSERT_TRUE(printer.started());
    Write(DefaultFile(), "[printer.slow]\nport = \"" + printer.PortArgument() + "\"\ntimeout = 100\n");

    // 100 ms run out before the reply at 300 ms, so the failure proves that the file's timeout
    // reached the port. Exit 1, not 2: the command line was sound and the printer did not answer.
    const Outcome fromFile = Run({"-P", "slow", "get", "0"});
    EXPECT_EQ(fromFile.exitStatus, 1);
    EXPECT_EQ(fromFile.out, "");
    EXPECT_NE(fromFile.err.find("dorvel: slow: get slot 0 (setting 119) failed: RESULT_NO_REPLY (-64)"),
              std::string::npos)
        << fromFile.err;

    // The same name and file, with only the option added, so the success can come from nothing but
    // the longer timeout.
    const Outcome fromCommandLine = Run({"-P", "slow", "--timeout", "2000", "get", "0"});
    EXPECT_EQ(fromCommandLine.exitStatus, 0) << fromCommandLine.err;
    EXPECT_EQ(fromCommandLine.out, "slow: slot 0  setting 119  value 1\n");

    // A printer given by --port has only the command line's options: the
    // default 2000 ms.
    const Outcome unnamed = Run({"-p", printer.PortArgument(), "get", "0"});
    // Options belong to the name, not to the port. Had the table been found by its equal port, its
    // 100 ms would have made this run fail as the first one did.
    EXPECT_EQ(unnamed.exitStatus, 0) << unnamed.err;
}

// Each printer has its own line options: two serial printers of one run at
// their own baud rates, and --baud over both.
TEST_F(ConfigFile, EachPrinterHasItsOwnLineOptions) {
    // A pseudo-terminal passes bytes at whatever speed is set, so get succeeds with any baud rate.
    // The rate used can be seen only in what dorvel reports.
    SimulatorProcess first({"--pty"});
    SimulatorProcess second({"--pty"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    // The second table leaves the baud rate out and must get the default of 9600, not the 19200 of
    // the table before it.
    Write(DefaultFile(), "[printer.first]\nport = \"" + first.PortArgument() +
                             "\"\nbaud = 19200\nparity = \"even\"\n[printer.second]\nport = \"" +
                             second.PortArgument() + "\"\n");
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *firstBaud;
        const char *secondBaud;
    };
    // In the second case --baud takes the place of a value from the file for one printer and of
    // the default for the other.
    for (const Case &c : {Case{"Own", {}, "19200", "9600"}, Case{"CommandLine", {"--baud", "38400"}, "38400", "38400"}}) {
        SCOPED_TRACE(c.name);
        // -v is there for the "opened the serial line" messages looked for below. They go to
        // stderr, so stdout can still be compared whole.
        std::vector<std::string> args = {"-v", "--all"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"get", "0"});
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "first: slot 0  setting 119  value 1\nsecond: slot 0  setting 119  value 1\n");
        EXPECT_NE(outcome.err.find("dorvel: first: opened the serial line " + first.PortArgument() + " at " +
                                   c.firstBaud + " baud\n"),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find("dorvel: second: opened the serial line " + second.PortArgument() + " at " +
                                   c.secondBaud + " baud\n"),
                  std::string::npos)
            << outcome.err;
    }
}

// Choices that cannot be met: exit 2, one message, nothing run.
TEST_F(ConfigFile, UnknownNamesNoPrintersAndThePrinterTwice) {
    // kitchen is a running network printer and counter a simulated one, because the two kinds are
    // told apart by different things: address and port for one, the state file for the other.
    SimulatorProcess printer({});
    ASSERT_TRUE(printer.started());
    const std::string port = printer.PortArgument();
    Write(DefaultFile(), "[printer.kitchen]\nport = \"" + port + "\"\n[printer.counter]\nport = \"sim:" +
                             Path("state") + "\"\n");
    Write(Path("empty.toml"), "# no printers yet\n");
    // The message names a network printer by host and port and not by the text given, so the
    // number after the last colon is all that is needed from the port.
    const std::string identity = "printer 127.0.0.1 port " + port.substr(port.rfind(':') + 1);
    // Each message names the choice as the user made it: --printer NAME, --port PORT, DORVEL_PORT,
    // or "--all (counter)" for a printer that --all brought in. An unknown name gets the names the
    // file has. Without a file, the places looked at are listed, the user's before the system's.
    // NameAndPort shows that the comparison is made on the ports behind the names.
    const std::vector<Refusal> cases = {
        {"UnknownName", {"-P", "pantry"}, {},
         "dorvel: --printer pantry: no such printer in " + DefaultFile() + " (it has kitchen, counter)\n"},
        {"UnknownNameInAnEmptyFile", {"--config", Path("empty.toml"), "-P", "kitchen"}, {},
         "dorvel: --printer kitchen: no such printer in " + Path("empty.toml") + " (it has no printers)\n"},
        {"NameWithoutAFile", {"-P", "kitchen"}, {"XDG_CONFIG_HOME=" + Path("nowhere")},
         "dorvel: --printer kitchen: no such printer: there is no " + Path("nowhere") + "/dorvel/config.toml nor " +
             SystemFile() + "\n"},
        {"AllInAnEmptyFile", {"--config", Path("empty.toml"), "--all"}, {},
         "dorvel: --all: " + Path("empty.toml") + " has no printers\n"},
        {"AllWithoutAFile", {"--all"}, {"XDG_CONFIG_HOME=" + Path("nowhere")},
         "dorvel: --all: no printers: there is no " + Path("nowhere") + "/dorvel/config.toml nor " + SystemFile() +
             "\n"},
        {"NameTwice", {"-P", "kitchen", "-P", "kitchen"}, {},
         "dorvel: --printer kitchen and --printer kitchen name the same " + identity +
             ": two engines would fight over one printer; give each printer once (see dorvel --help)\n"},
        {"NameAndPort", {"-p", port, "-P", "kitchen"}, {},
         "dorvel: --port " + port + " and --printer kitchen name the same " + identity +
             ": two engines would fight over one printer; give each printer once (see dorvel --help)\n"},
        {"AllAndName", {"--all", "-P", "counter"}, {},
         "dorvel: --all (counter) and --printer counter: two simulated printers would share the state file " +
             Path("state") + "; give each its own with sim:FILE (see dorvel --help)\n"},
        {"BadDorvelPort", {}, {"DORVEL_PORT=ftp://192.0.2.1"},
         "dorvel: DORVEL_PORT ftp://192.0.2.1: unknown transport; use sim, sim:FILE, tcp://HOST[:PORT], a serial "
         "device such as /dev/ttyUSB0 (or serial:PATH), or a USB printer device such as /dev/usb/lp0 (or "
         "usblp:PATH)\n"},
    };
    ExpectRefused(cases);
    // In the AllAndName case counter's state file would be used twice; the refusal comes before
    // either printer writes it.
    EXPECT_FALSE(FileExists(Path("state")));
}

// Files that cannot be read: a file named by --config or DORVEL_CONFIG must
// be there; only a regular file of at most 1 MiB is read, and a FIFO is
// refused without waiting for a writer.
TEST_F(ConfigFile, FilesThatCannotBeRead) {
    std::filesystem::create_directories(Path("folder.toml"));
    // Nobody ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // without end instead of giving a message.
    ASSERT_EQ(mkfifo(Path("fifo.toml").c_str(), 0600), 0);
    // A single comment, which is valid TOML, so only its size can be the reason for the refusal: 2
    // + 1048576 + 1 bytes, three more than the limit.
    Write(Path("large.toml"), "# " + std::string(1024 * 1024, 'x') + "\n");
    Write(Path("target.toml"), "default = \"linked\"\n[printer.linked]\nport = \"sim:" + Path("state") + "\"\n");
    std::filesystem::create_symlink(Path("target.toml"), Path("link.toml"));
    // The "(named by ...)" part appears only when someone named the file. DefaultPlaceIsAFifo has
    // none, and shows that something unreadable at a default place is an error; the search does
    // not pass on to the system's folder as it does for a missing file.
    const std::vector<Refusal> cases = {
        {"MissingConfig", {"--config", Path("none.toml")}, {},
         "dorvel: " + Path("none.toml") + ": no such file (named by --config)\n"},
        {"EmptyConfig", {"--config", ""}, {}, "dorvel: --config: no file named\n"},
        {"MissingDorvelConfig", {}, {"DORVEL_CONFIG=" + Path("none.toml")},
         "dorvel: " + Path("none.toml") + ": no such file (named by DORVEL_CONFIG)\n"},
        {"Directory", {"--config", Path("folder.toml")}, {},
         "dorvel: " + Path("folder.toml") + ": a directory, not a regular file (named by --config)\n"},
        {"Fifo", {"--config", Path("fifo.toml")}, {},
         "dorvel: " + Path("fifo.toml") + ": a FIFO, not a regular file (named by --config)\n"},
        {"DefaultPlaceIsAFifo", {}, {"XDG_CONFIG_HOME=" + Path("fifo-home")},
         "dorvel: " + Path("fifo-home") + "/dorvel/config.toml: a FIFO, not a regular file\n"},
        {"TooLarge", {"--config", Path("large.toml")}, {},
         "dorvel: " + Path("large.toml") +
             ": larger than 1048576 bytes, the most a configuration file may have (named by --config)\n"},
    };
    // The table above holds only paths, so this FIFO may be made after it, but it has to be there
    // before ExpectRefused runs the cases.
    std::filesystem::create_directories(Path("fifo-home/dorvel"));
    ASSERT_EQ(mkfifo(Path("fifo-home/dorvel/config.toml").c_str(), 0600), 0);
    ExpectRefused(cases);
    // A link is followed.
    const Outcome linked = Run({"--config", Path("link.toml"), "get", "0"});
    // What counts is the file at the end of the link: link.toml is no regular file itself,
    // target.toml is.
    EXPECT_EQ(linked.exitStatus, 0) << linked.err;
    EXPECT_EQ(linked.out, "linked: slot 0  setting 119  value 1\n");
}

// A pipe named by its path is no configuration file: the message says
// what --config and DORVEL_CONFIG take.
TEST_F(ConfigFile, APipeNamedByPathIsRefusedSayingWhatIsTaken) {
    // This text is put between single quotes in a shell script and used as printf's format, so it
    // must hold no single quote, percent sign or backslash. The line breaks in it are real ones.
    const std::string file = "[printer.piped]\nport = \"sim:" + Path("state") + "\"\n";
    // The first script opens a pipe as descriptor 3 by process substitution, which is why bash is
    // called and not sh. The second makes standard input the pipe. In both, the words after the
    // script become "$0", dorvel itself, and "$@", its arguments.
    for (const auto &[script, err] : std::vector<std::pair<std::string, std::string>>{
             {"exec \"$0\" --config /dev/fd/3 \"$@\" 3< <(printf '" + file + "')",
              "dorvel: /dev/fd/3: is a pipe, not a regular file (named by --config): --config takes the path of a "
              "regular file\n"},
             {"printf '" + file + "' | DORVEL_CONFIG=/dev/stdin \"$0\" \"$@\"",
              "dorvel: /dev/stdin: is a pipe, not a regular file (named by DORVEL_CONFIG): DORVEL_CONFIG takes the "
              "path of a regular file\n"},
         }) {
        SCOPED_TRACE(script);
        const Outcome outcome =
            dorvel_cli_test::Run("/bin/bash", {"-c", script, DORVEL_BINARY, "-P", "piped", "get", "0"}, Environment());
        // For the second script this is the status of a pipeline, which bash takes from the last
        // command in it, dorvel.
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, err);
        EXPECT_FALSE(FileExists(Path("state")));
    }
}

// The controls in a configured port (ESC, BEL) reach no terminal: every
// message and line that carries the port shows them as '?', as the tables
// do; the --json document keeps the name whole.
TEST_F(ConfigFile, ControlBytesOfAConfiguredPortAreShownAsQuestionMarks) {
    Write(DefaultFile(), "[printer.odd]\nport = \"serial:/dev/no-such\\u001b[2J\\u0007\"\n");
    const Outcome get = Run({"-P", "odd", "get", "0"});
    // The name is accepted when the file is read, and the run fails only on opening the device:
    // exit 3, where a refused file gives 2.
    EXPECT_EQ(get.exitStatus, 3);
    EXPECT_EQ(get.err, "dorvel: odd: get failed: cannot open /dev/no-such?[2J?: No such file or directory. Check "
                       "that the printer's cable is plugged in and the device name is right.\n");
    // Each control byte becomes one '?', so the shown name is 17 characters long and the PORT
    // column is as wide as that, plus the two spaces between columns.
    const Outcome ports = Run({"-P", "odd", "ports"});
    EXPECT_EQ(ports.exitStatus, 3);
    EXPECT_EQ(ports.err, "dorvel: /dev/no-such?[2J? is missing: No such file or directory\n");
    EXPECT_EQ(ports.out, "PORT               KIND    STATE    USB  MANUFACTURER  PRODUCT  SERIAL  DESCRIPTION\n"
                         "/dev/no-such?[2J?  serial  missing  -    -             -        -       -\n");
    const Outcome json = Run({"--json", "-P", "odd", "get", "0"});
    // The parser has undone JSON's own escapes, so the comparison is with the raw bytes. The name
    // must come through unchanged for a program to be able to use it as a port again.
    EXPECT_EQ(nlohmann::json::parse(json.out)["printers"][0]["port"], "serial:/dev/no-such\x1b[2J\x07");
}

// The message begins with the place. Mistakes of TOML itself carry line and column, as in
// ":4:11:", while those found in the parsed values carry the line alone, as in ":4:".
struct WrongFileCase {
    const char *name;
    std::string text;     // %PORT%: the printer's port
    std::string message;  // after "dorvel: FILE"
};

// A table header of parts dotted names, "[a.a.a]" for 3.
std::string DottedHeader(size_t parts) {
    // The opening "[a" is the first part already, so the loop adds parts - 1 more: 3 gives "[a",
    // then ".a" twice, then "]".
    std::string header = "[a";
    for (size_t i = 1; i < parts; ++i) {
        header += ".a";
    }
    return header + "]\n";
}

void PrintTo(const WrongFileCase &value, std::ostream *out) { *out << value.name; }

// ConfigFile is a ::testing::Test already, so only the parameter interface is added. TestWithParam
// would bring in a second Test base and make the class ambiguous.
class WrongFile : public ConfigFile, public ::testing::WithParamInterface<WrongFileCase> {};

// Every mistake is refused before a port is opened: exit 2, the message with
// the file and the line, and the printer named as the default sees no
// connection.
TEST_P(WrongFile, IsRefusedNamingTheLineAndNothingIsSent) {
    // The log lies in the test's own folder and outlives the simulator, so it can be read after
    // the printer has gone.
    const std::string log = Path("printer.log");
    {
        // The block exists to end the simulator's life: its destructor has to run before the log
        // is read below.
        SimulatorProcess printer({}, log);
        ASSERT_TRUE(printer.started());
        // Written only now, because %PORT% needs the port of the running printer.
        Write(DefaultFile(), Filled(GetParam().text, {{"PORT", printer.PortArgument()}}));
        const Outcome outcome = Run({"get", "0"});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "dorvel: " + DefaultFile() + GetParam().message + "\n");
        // This run asks for kitchen by name, so the default plays no part. It is refused all the
        // same when the mistake is in default or in the table of another printer, as in
        // OutOfRange: the file is checked whole. The error is the text of stderr without "dorvel:
        // " and the line break.
        const Outcome json = Run({"--json", "-P", "kitchen", "get", "0"});
        EXPECT_EQ(json.exitStatus, 2);
        const nlohmann::json document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document["exit_status"], 2);
        EXPECT_EQ(document["error"], DefaultFile() + GetParam().message);
        // An empty array and not null, so a reader can loop over it without a special case.
        EXPECT_EQ(document["printers"], nlohmann::json::array());
    }
    // The printer has stopped: its log is whole.
    const std::string logged = ReadFile(log);
    // Shows that the log was written to its end. Without this, an empty or cut log would pass the
    // next check and prove nothing.
    EXPECT_NE(logged.find("stopped (SIGTERM)"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("connection from"), std::string::npos) << logged;
}

// The line named is that of the wrong key, or of the table's header when a key is absent, as in
// NoPort. OutOfRange counts the blank line and arrives at 7. BeyondAnyInt gives the largest signed
// 64-bit number, so the range has to be checked before the value is narrowed. In
// NestedBeyondTheBound "[a" takes two columns and each ".a" two more: part 64 ends at column 128,
// and the letter of part 65 is at 130.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongFile,
    ::testing::Values(
        WrongFileCase{"TomlSyntax", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\ntimeout = \n",
                      ":4:11: Error while parsing key-value pair: expected value, saw '\\n'"},
        WrongFileCase{"TableTwice",
                      "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printer.kitchen]\nport = \"sim\"\n",
                      ":4:1: Error while parsing table header: cannot redefine existing table 'printer.kitchen'"},
        WrongFileCase{"UnknownKey", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\nspeed = 9600\n",
                      ":4: printer.kitchen: unknown key \"speed\" (a printer has port, timeout, gap, baud, data-bits, "
                      "parity, stop-bits and flow)"},
        WrongFileCase{"UnknownTable", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printers.till]\n",
                      ":4: unknown key \"printers\" (a configuration file has default and [printer.NAME] tables)"},
        WrongFileCase{"WrongType", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\ntimeout = \"100\"\n",
                      ":4: printer.kitchen: timeout: must be an integer, not a string"},
        WrongFileCase{"NotAnInteger", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\ngap = 2.5\n",
                      ":4: printer.kitchen: gap: must be an integer, not a floating-point number"},
        WrongFileCase{"OutOfRange",
                      "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n\n[printer.counter]\n"
                      "port = \"sim\"\nbaud = 12\n",
                      ":7: printer.counter: baud: 12 is not in 50 to 4000000"},
        WrongFileCase{"Negative", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\nstop-bits = -1\n",
                      ":4: printer.kitchen: stop-bits: -1 is not in 1 to 2"},
        WrongFileCase{"BeyondAnyInt",
                      "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\ntimeout = 9223372036854775807\n",
                      ":4: printer.kitchen: timeout: 9223372036854775807 is not in 1 to 600000"},
        WrongFileCase{"WordNotAllowed", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\nparity = \"Even\"\n",
                      ":4: printer.kitchen: parity: \"Even\" is not none, odd, even, mark or space"},
        WrongFileCase{"WordOfAnotherType", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\nflow = true\n",
                      ":4: printer.kitchen: flow: must be a string (none, xonxoff, rtscts or dtrdsr), not a boolean"},
        WrongFileCase{"NoPort", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printer.counter]\nbaud = 19200\n",
                      ":4: printer.counter: no port (port = \"...\", any --port form)"},
        WrongFileCase{"BadPort", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printer.counter]\nport = \"sim:\"\n",
                      ":5: printer.counter: port: \"sim:\": no state file after 'sim:'"},
        WrongFileCase{"PortWithANul",
                      "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printer.counter]\n"
                      "port = \"sim:/tmp/a\\u0000.x\"\n",
                      ":5: printer.counter: port: \"sim:/tmp/a\\u0000.x\": a NUL byte in it: no port's name holds one"},
        WrongFileCase{"PortNotAString", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printer.counter]\nport = 9100\n",
                      ":5: printer.counter: port: must be a string (any --port form), not an integer"},
        WrongFileCase{"BadName", "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n[printer.\"my till\"]\nport = \"sim\"\n",
                      ":4: printer.\"my till\": a printer's name is made of letters, digits, '_', '.' and '-'"},
        WrongFileCase{"PrinterNotATable", "default = \"kitchen\"\n[printer]\nkitchen = \"%PORT%\"\n",
                      ":3: printer.kitchen: must be a table (port = \"...\" and line options), not a string"},
        WrongFileCase{"PrintersNotATable", "default = \"kitchen\"\nprinter = \"%PORT%\"\n",
                      ":2: printer: must be a table of printers ([printer.NAME]), not a string"},
        WrongFileCase{"DefaultNamesNoPrinter", "default = \"kitchn\"\n[printer.kitchen]\nport = \"%PORT%\"\n",
                      ":1: default: no printer is called \"kitchn\" (the printers are kitchen)"},
        WrongFileCase{"ControlsAreEscaped",
                      "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\nparity = \"\\u001b[2J\\\"\"\n",
                      ":4: printer.kitchen: parity: \"\\u001B[2J\\\"\" is not none, odd, even, mark or space"},
        WrongFileCase{"DefaultNotAString", "default = 1\n[printer.kitchen]\nport = \"%PORT%\"\n",
                      ":1: default: must be a string (a printer's name), not an integer"},
        // 500 000 tables within one another, which would exhaust the stack
        // of the parser, which recurses over them.
        WrongFileCase{"NestedBeyondTheBound",
                      "default = \"kitchen\"\n[printer.kitchen]\nport = \"%PORT%\"\n" + DottedHeader(500000),
                      ":4:130: nested more than 64 deep (dotted names, arrays and inline tables within one another); "
                      "a configuration file nests 3 deep"}));

}  // namespace
}  // namespace dorvel_cli_test
