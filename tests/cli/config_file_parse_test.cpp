// The configuration file's reader on its own: what a sound file gives (the
// printers in the file's order, their ports and line options), and the port
// library's table of options as dorvel takes it. The refusals are tested end to end
// (config_file_test.cpp).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "config_file.h"

namespace dorvel_cli {
namespace {

// Environment variables for as long as it lives (a null value: not set),
// then as they were.
class Variables {
public:
    explicit Variables(const std::map<std::string, const char *> &values) {
        for (const auto &[name, value] : values) {
            const char *was = std::getenv(name.c_str());
            saved_.emplace_back(name, was != nullptr, was != nullptr ? was : "");
            value != nullptr ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
        }
    }
    ~Variables() {
        for (const auto &[name, had, was] : saved_) {
            had ? setenv(name.c_str(), was.c_str(), 1) : unsetenv(name.c_str());
        }
    }
    Variables(const Variables &) = delete;
    Variables &operator=(const Variables &) = delete;

private:
    std::vector<std::tuple<std::string, bool, std::string>> saved_;
};

// The places looked at, in order: the user's file (XDG_CONFIG_HOME when
// absolute, else the home's, the password database's without HOME), then
// the system's in each absolute folder of XDG_CONFIG_DIRS, /etc/xdg when it
// is not set or empty.
TEST(ConfigFileLocation, TheUsersPlaceThenTheSystems) {
    const std::string accountHome = getpwuid(getuid())->pw_dir;
    struct Case {
        const char *name;
        std::map<std::string, const char *> env;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"XdgConfigHome", {{"XDG_CONFIG_HOME", "/x"}, {"XDG_CONFIG_DIRS", nullptr}},
         {"/x/dorvel/config.toml", "/etc/xdg/dorvel/config.toml"}},
        {"HomeWhenXdgIsRelative", {{"XDG_CONFIG_HOME", "x"}, {"HOME", "/h"}, {"XDG_CONFIG_DIRS", ""}},
         {"/h/.config/dorvel/config.toml", "/etc/xdg/dorvel/config.toml"}},
        {"TheAccountsHomeWithoutHome", {{"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}, {"XDG_CONFIG_DIRS", "/s"}},
         {accountHome + "/.config/dorvel/config.toml", "/s/dorvel/config.toml"}},
        {"SystemFoldersInOrderRelativeOnesLeftOut",
         {{"XDG_CONFIG_HOME", "/x"}, {"XDG_CONFIG_DIRS", "/a:relative::/b:"}},
         {"/x/dorvel/config.toml", "/a/dorvel/config.toml", "/b/dorvel/config.toml"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Variables notNamed({{"DORVEL_CONFIG", nullptr}});
        const Variables env(c.env);
        const ConfigLocation location = LocateConfigFile(nullptr);
        EXPECT_EQ(location.paths, c.paths);
        EXPECT_EQ(location.namedBy, nullptr);
        EXPECT_EQ(location.unplaced, "");
    }
}

TEST(ConfigFileParse, PrintersInTheFileOrderWithTheirPortsAndLineOptions) {
    const std::string text =
        "default = \"till-2\"\n"
        "[printer.zeta]\n"
        "port = \"tcp://192.0.2.10:9101\"\n"
        "timeout = 0x7D0\n"
        "gap = 0\n"
        "[printer.\"till-2\"]\n"
        "port = \"/dev/ttyUSB0\"\n"
        "baud = 19200\n"
        "data-bits = 7\n"
        "parity = \"mark\"\n"
        "stop-bits = 2\n"
        "flow = \"dtrdsr\"\n"
        "[printer]\n"
        "alpha = { port = \"sim:/tmp/alpha\" }\n"
        "\"b.c\" = { port = \"usblp:/dev/usb/lp0\", flow = \"rtscts\" }\n";
    ConfigFile file;
    std::string error;
    ASSERT_TRUE(ParseConfigText(text, "shop.toml", file, error)) << error;
    EXPECT_TRUE(file.present);
    EXPECT_EQ(file.defaultPrinter, "till-2");
    EXPECT_EQ(file.Names(), "zeta, till-2, alpha, b.c");
    ASSERT_EQ(file.printers.size(), 4U);

    // Each port as the file writes it, and its line options as they go
    // to the port library, in its order.
    const ConfiguredPrinter &zeta = file.printers[0];
    EXPECT_EQ(zeta.port, "tcp://192.0.2.10:9101");
    EXPECT_EQ(zeta.line.Query(), "timeout=2000&gap=0");
    EXPECT_TRUE(zeta.line.Has("gap"));
    EXPECT_FALSE(zeta.line.Has("baud"));
    EXPECT_EQ(file.printers[1].port, "/dev/ttyUSB0");
    EXPECT_EQ(file.printers[1].line.Query(), "baud=19200&data-bits=7&parity=mark&stop-bits=2&flow=dtrdsr");
    EXPECT_EQ(file.printers[2].port, "sim:/tmp/alpha");
    EXPECT_EQ(file.printers[2].line.Query(), "");
    EXPECT_EQ(file.printers[3].port, "usblp:/dev/usb/lp0");
    EXPECT_EQ(file.printers[3].line.Query(), "flow=rtscts");
    EXPECT_EQ(file.Find("b.c"), &file.printers[3]);
    EXPECT_EQ(file.Find("b"), nullptr);
}

TEST(ConfigFileParse, ADottedNameIsQuoted) {
    ConfigFile file;
    std::string error;
    EXPECT_FALSE(ParseConfigText("[printer.a.b]\nport = \"sim\"\n", "f.toml", file, error));
    EXPECT_EQ(error, "f.toml:1: printer.a: unknown key \"b\" (a printer has port, timeout, gap, baud, data-bits, "
                     "parity, stop-bits and flow)");
    ASSERT_TRUE(ParseConfigText("[printer.\"a.b\"]\nport = \"sim\"\n", "f.toml", file, error)) << error;
    EXPECT_EQ(file.Names(), "a.b");
}

TEST(ConfigFileParse, AnEmptyFileHasNoPrinters) {
    ConfigFile file;
    std::string error;
    ASSERT_TRUE(ParseConfigText("# nothing yet\n", "f.toml", file, error)) << error;
    EXPECT_TRUE(file.printers.empty());
    EXPECT_EQ(file.defaultPrinter, "");
    EXPECT_EQ(file.Names(), "no printers");
}

TEST(ConfigFileParse, PrinterNames) {
    for (const char *name : {"kitchen", "Till-2", "a.b_c", "0", "-"}) {
        EXPECT_TRUE(IsPrinterName(name)) << name;
    }
    for (const char *name : {"", "my till", "caf\xc3\xa9", "a/b", "a:b", "\"x\""}) {
        EXPECT_FALSE(IsPrinterName(name)) << name;
    }
}

// The port library's options as dorvel takes them, words and all.
TEST(PortOptionTable, IsTheLibrarysWithItsWords) {
    const PortOption *parity = FindPortOption("parity");
    ASSERT_NE(parity, nullptr);
    EXPECT_EQ(WordList(*parity), "none, odd, even, mark or space");
    EXPECT_EQ(WordList(*FindPortOption("flow")), "none, xonxoff, rtscts or dtrdsr");
    EXPECT_EQ(WordList(*FindPortOption("fault")), "no-reply, other-setting, garbled, busy or ignore-writes");
    EXPECT_EQ(FindPortOption("timeout")->fallback, "2000");
    EXPECT_FALSE(FindPortOption("timeout")->ForSimulatorOnly());
    EXPECT_TRUE(FindPortOption("clamp-writes")->ForSimulatorOnly());
    EXPECT_EQ(FindPortOption("colour"), nullptr);
    for (const PortOption &option : PortOptions()) {
        EXPECT_EQ(FindPortOption(option.name), &option) << option.name;
    }
}

TEST(PortOptionTable, OnlyWhatIsGivenGoesOver) {
    GivenOptions file;
    file.Set("timeout", "100");
    file.Set("baud", "19200");
    file.Set("parity", "even");
    GivenOptions commandLine;
    commandLine.Set("gap", "0");
    commandLine.Set("timeout", "2000");
    EXPECT_EQ(commandLine.Over(file).Query(), "timeout=2000&gap=0&baud=19200&parity=even");
    EXPECT_EQ(file.Over(commandLine).Query(), "timeout=100&gap=0&baud=19200&parity=even");
    // A repeatable option takes each value, a single one the last.
    GivenOptions faults;
    faults.Set("fault", "busy");
    faults.Set("fault", "garbled");
    faults.Set("reply-delay", "5");
    faults.Set("reply-delay", "6");
    EXPECT_EQ(faults.Query(), "fault=busy&fault=garbled&reply-delay=6");
    EXPECT_EQ(GivenOptions().Query(), "");
}

}  // namespace
}  // namespace dorvel_cli
