// The configuration file's reader on its own: what a sound file gives (the
// printers in the file's order, their ports and line options), and the
// line options' one table. The refusals are tested end to end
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

    const ConfiguredPrinter &zeta = file.printers[0];
    EXPECT_EQ(zeta.target.kind, PortKind::Tcp);
    EXPECT_EQ(zeta.target.text, "tcp://192.0.2.10:9101");
    EXPECT_EQ(zeta.target.port, 9101U);
    const LineOptions zetaLine = zeta.line.Over(LineOptions{});
    EXPECT_EQ(zetaLine.timeoutMs, 2000);
    EXPECT_EQ(zetaLine.idleGapMs, 0);
    EXPECT_EQ(zetaLine.baud, 9600);
    EXPECT_TRUE(zeta.line.Has(LineField::Gap));
    EXPECT_FALSE(zeta.line.Has(LineField::Baud));

    const LineOptions till = file.printers[1].line.Over(LineOptions{});
    EXPECT_EQ(file.printers[1].target.kind, PortKind::Serial);
    EXPECT_EQ(till.baud, 19200);
    EXPECT_EQ(till.dataBits, 7);
    EXPECT_EQ(till.parity, Parity::Mark);
    EXPECT_EQ(till.stopBits, 2);
    EXPECT_EQ(till.flow, Flow::DtrDsr);
    EXPECT_EQ(till.timeoutMs, 2000);

    EXPECT_EQ(file.printers[2].target.kind, PortKind::Simulator);
    EXPECT_EQ(file.printers[2].target.path, "/tmp/alpha");
    EXPECT_EQ(file.printers[3].target.kind, PortKind::UsbPrinter);
    EXPECT_EQ(file.printers[3].line.Over(LineOptions{}).flow, Flow::RtsCts);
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

// The words of parity and flow are in the order of their enums, so that a
// word's place is its value.
TEST(LineOptionTable, WordsGiveTheirValues) {
    const std::vector<std::pair<std::string, Parity>> parities = {
        {"none", Parity::None}, {"odd", Parity::Odd}, {"even", Parity::Even}, {"mark", Parity::Mark},
        {"space", Parity::Space}};
    const LineOptionInfo &parity = LineOptionOf(LineField::Parity);
    ASSERT_EQ(parity.words.size(), parities.size());
    for (size_t i = 0; i < parities.size(); ++i) {
        EXPECT_EQ(parity.words[i], parities[i].first);
        GivenLineOptions given;
        given.SetWord(LineField::Parity, i);
        EXPECT_EQ(given.Over(LineOptions{}).parity, parities[i].second) << parities[i].first;
    }
    const std::vector<std::pair<std::string, Flow>> flows = {
        {"none", Flow::None}, {"xonxoff", Flow::XonXoff}, {"rtscts", Flow::RtsCts}, {"dtrdsr", Flow::DtrDsr}};
    const LineOptionInfo &flow = LineOptionOf(LineField::Flow);
    ASSERT_EQ(flow.words.size(), flows.size());
    for (size_t i = 0; i < flows.size(); ++i) {
        EXPECT_EQ(flow.words[i], flows[i].first);
        GivenLineOptions given;
        given.SetWord(LineField::Flow, i);
        EXPECT_EQ(given.Over(LineOptions{}).flow, flows[i].second) << flows[i].first;
    }
    EXPECT_EQ(WordList(flow), "none, xonxoff, rtscts or dtrdsr");
}

TEST(LineOptionTable, OnlyWhatIsGivenGoesOver) {
    LineOptions base;
    base.timeoutMs = 100;
    base.baud = 19200;
    base.parity = Parity::Even;
    GivenLineOptions commandLine;
    commandLine.SetNumber(LineField::Timeout, 2000);
    commandLine.SetNumber(LineField::Gap, 0);
    const LineOptions line = commandLine.Over(base);
    EXPECT_EQ(line.timeoutMs, 2000);
    EXPECT_EQ(line.idleGapMs, 0);
    EXPECT_EQ(line.baud, 19200);
    EXPECT_EQ(line.parity, Parity::Even);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_EQ(line.flow, Flow::None);
    for (const LineOptionInfo &option : LineOptionTable()) {
        EXPECT_EQ(&LineOptionOf(option.field), &option) << option.name;
    }
}

}  // namespace
}  // namespace dorvel_cli
