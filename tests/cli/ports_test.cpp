// dorvel ports: the devices present, or those --port names, as a table or a
// JSON document; no library loaded and no device opened.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "table_cells.h"

namespace dorvel_cli_test {
namespace {

using Document = nlohmann::ordered_json;

// Row 0 of a table is compared with this as a whole, so a column added, renamed or moved in the
// output must be changed here too, and in the expected rows below.
const Cells kHeader = {"PORT", "KIND", "STATE", "USB", "MANUFACTURER", "PRODUCT", "SERIAL", "DESCRIPTION"};
// The order counts as well as the names, since Keys returns an entry's keys as they stand in the
// document.
const std::vector<std::string> kEntryKeys = {"path",       "kind",        "present",      "description", "usb_vendor",
                                             "usb_product", "manufacturer", "product", "serial_number"};

// Relies on Document being ordered_json, which keeps keys in the order they were read. Plain
// nlohmann::json would sort them by name, and the comparisons with the expected lists would fail.
std::vector<std::string> Keys(const Document &object) {
    std::vector<std::string> keys;
    for (const auto &item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// The frame, "ports" and an empty "printers", in that order.
void ExpectDocumentShape(const Document &document, int exitStatus) {
    // Comparing the whole list also catches an additional key, which the checks of single fields
    // below would miss.
    EXPECT_EQ(Keys(document),
              (std::vector<std::string>{"schema", "command", "exit_status", "error", "interrupted", "ports", "printers"}));
    EXPECT_EQ(document["schema"], 1);
    EXPECT_EQ(document["command"], "ports");
    EXPECT_EQ(document["exit_status"], exitStatus);
    EXPECT_TRUE(document["interrupted"].is_null());
    EXPECT_TRUE(document["ports"].is_array());
    EXPECT_EQ(document["printers"], Document::array());
}

// A pseudo-terminal stands for a serial line or a USB printer device:
// present, of the kind its port form says, with nothing else known of it.
TEST(Ports, NamedPseudoTerminalIsPresentOfTheKindItsFormSays) {
    SimulatorProcess printer({"--pty"});
    ASSERT_TRUE(printer.started());
    const std::string device = printer.PortArgument();
    // One device is given twice, in two forms. The bare path counts as a serial line and the
    // usblp: prefix makes it a USB printer device; the two are listed as separate rows, not
    // merged.
    const Outcome outcome = Dorvel({"--port", device, "--port", "usblp:" + device, "ports"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const TableText table = ReadTable(outcome.out);
    ASSERT_EQ(table.rows.size(), 3U) << outcome.out;
    EXPECT_EQ(table.rows[0], kHeader);
    // The PORT column shows the path alone: the row for "usblp:" + device also begins with device,
    // and the form shows only in KIND.
    EXPECT_EQ(table.rows[1], (Cells{device, "serial", "present", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(table.rows[2], (Cells{device, "usb-printer", "present", "-", "-", "-", "-", "-"}));
    // The cells alone would not reveal crooked columns, so the starts of both rows are compared
    // with those of the header.
    EXPECT_EQ(table.starts[1], table.starts[0]) << outcome.out;
    EXPECT_EQ(table.starts[2], table.starts[0]) << outcome.out;

    const Outcome json = Dorvel({"--json", "--port", "serial:" + device, "ports"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    // Compared as text, not parsed, which also pins the key order, the lack of spaces and the
    // final newline. What the table shows as "-" is null here.
    EXPECT_EQ(json.out, "{\"schema\":1,\"command\":\"ports\",\"exit_status\":0,\"error\":null,\"interrupted\":null,"
                        "\"ports\":[{\"path\":\"" + device + "\",\"kind\":\"serial\",\"present\":true,"
                        "\"description\":null,\"usb_vendor\":null,\"usb_product\":null,\"manufacturer\":null,"
                        "\"product\":null,\"serial_number\":null}],\"printers\":[]}\n");
}

TEST(Ports, MissingDeviceIsNamedAndExitsThree) {
    SimulatorProcess printer({"--pty"});
    ASSERT_TRUE(printer.started());
    const std::string device = printer.PortArgument();
    // The missing device comes first, to show that it does not end the listing: the
    // pseudo-terminal after it still gets its row, and the exit status is 3 all the same.
    const Outcome outcome = Dorvel({"--port", "/dev/ttyDORVEL-none", "--port", device, "ports"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.err, "dorvel: /dev/ttyDORVEL-none is missing: No such file or directory\n");
    const TableText table = ReadTable(outcome.out);
    ASSERT_EQ(table.rows.size(), 3U) << outcome.out;
    EXPECT_EQ(table.rows[1], (Cells{"/dev/ttyDORVEL-none", "serial", "missing", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(table.rows[2], (Cells{device, "serial", "present", "-", "-", "-", "-", "-"}));

    const Outcome json = Dorvel({"--json", "--port", "usblp:/dev/usb/lpDORVEL-none", "ports"});
    EXPECT_EQ(json.exitStatus, 3);
    EXPECT_EQ(json.err, "dorvel: /dev/usb/lpDORVEL-none is missing: No such file or directory\n");
    const Document document = Document::parse(json.out);
    ExpectDocumentShape(document, 3);
    // The error field carries the stderr line without its "dorvel: " prefix and its newline.
    EXPECT_EQ(document["error"], "/dev/usb/lpDORVEL-none is missing: No such file or directory");
    ASSERT_EQ(document["ports"].size(), 1U);
    const Document &entry = document["ports"][0];
    EXPECT_EQ(Keys(entry), kEntryKeys);
    EXPECT_EQ(entry["path"], "/dev/usb/lpDORVEL-none");
    EXPECT_EQ(entry["kind"], "usb-printer");
    EXPECT_EQ(entry["present"], false);
}

// What is there but is no device of the port's kind is not present: named
// on stderr with what it is, exit 3, as a missing device.
TEST(Ports, WhatIsNoDeviceOfItsKindIsNotPresent) {
    TempDir dir;
    const std::string file = dir.path() + "/lp0";
    // An empty regular file with a printer device's name: the kind of thing found at the path
    // decides, not what it is called.
    WriteFile(file, "");
    struct Case {
        std::string port;
        Cells row;
        std::string err;
    };
    // The state in the row follows the form of the port, while the words in parentheses follow
    // what is at the path. The same file is therefore "not a serial device" in one case and "not a
    // printer device" in the next, and "a regular file" in both.
    std::vector<Case> cases = {
        {"serial:" + file, {file, "serial", "not a serial device", "-", "-", "-", "-", "-"},
         "dorvel: " + file + " is not a serial device (a regular file)\n"},
        {"usblp:" + file, {file, "usb-printer", "not a printer device", "-", "-", "-", "-", "-"},
         "dorvel: " + file + " is not a printer device (a regular file)\n"},
        {"serial:" + dir.path(), {dir.path(), "serial", "not a serial device", "-", "-", "-", "-", "-"},
         "dorvel: " + dir.path() + " is not a serial device (a directory)\n"},
    };
    // 1:3 is the device number of /dev/null on Linux, major 1 and minor 3. Where this entry does
    // not exist the class cannot be looked up there, so the case is left out instead of failing.
    if (access("/sys/dev/char/1:3", F_OK) == 0) {  // where sysfs names /dev/null's class
        cases.push_back({"/dev/null", {"/dev/null", "serial", "not a serial device", "-", "-", "-", "-", "-"},
                         "dorvel: /dev/null is not a serial device (a character device of the class mem)\n"});
    }
    for (const Case &refused : cases) {
        // Names the port in the output of a failed check, which would otherwise not tell which
        // round of the loop it came from.
        SCOPED_TRACE(refused.port);
        const Outcome outcome = Dorvel({"--port", refused.port, "ports"});
        EXPECT_EQ(outcome.exitStatus, 3);
        EXPECT_EQ(outcome.err, refused.err);
        const TableText table = ReadTable(outcome.out);
        // The header and one row: a path that is no device of its kind is still listed, with its
        // state in place of "present".
        ASSERT_EQ(table.rows.size(), 2U) << outcome.out;
        EXPECT_EQ(table.rows[1], refused.row);
        const Outcome json = Dorvel({"--json", "--port", refused.port, "ports"});
        EXPECT_EQ(json.exitStatus, 3);
        const Document document = Document::parse(json.out);
        ExpectDocumentShape(document, 3);
        // Cuts the stderr line down to the error field: 8 characters of "dorvel: " in front and 1
        // newline at the end, 9 in all. "dorvel: ab\n" is 11 long, so substr(8, 2) leaves "ab".
        EXPECT_EQ(document["error"], refused.err.substr(8, refused.err.size() - 9));
        EXPECT_EQ(document["ports"][0]["present"], false);
    }
    // The file was named in four of the runs and is still empty, so none of them left anything
    // written in it.
    EXPECT_EQ(ReadFile(file), "");
}

// A port that is no device has nothing to list: refused before anything is
// looked at, even beside a device.
struct NotADeviceCase {
    const char *name;
    std::string port;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of NotADeviceCase. Without it the parameter would be shown as raw bytes.
void PrintTo(const NotADeviceCase &value, std::ostream *out) { *out << value.name; }

class PortsRefuse : public ::testing::TestWithParam<NotADeviceCase> {};

TEST_P(PortsRefuse, PortThatIsNoDevice) {
    const std::string message = "ports: --port " + GetParam().port +
                                " is no device: nothing to list (ports lists serial lines and USB printer devices)";
    // The missing device in front would give exit 3 and a line of its own if it were looked at.
    // Exit 2 with the single message shows that the forms of the ports are checked first.
    const Outcome outcome = Dorvel({"--port", "/dev/ttyDORVEL-none", "--port", GetParam().port, "ports"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "dorvel: " + message + "\n");
    const Outcome json = Dorvel({"--json", "--port", GetParam().port, "ports"});
    EXPECT_EQ(json.exitStatus, 2);
    // Even a refusal gives a complete document, with "ports" present as an empty array, so a
    // reader need not treat it apart.
    EXPECT_EQ(json.out, "{\"schema\":1,\"command\":\"ports\",\"exit_status\":2,\"error\":\"" + message +
                            "\",\"interrupted\":null,\"ports\":[],\"printers\":[]}\n");
}

// Each value runs PortThatIsNoDevice once. A further kind of port that is no device needs only
// another entry with a name of its own.
INSTANTIATE_TEST_SUITE_P(Forms, PortsRefuse,
                         ::testing::Values(NotADeviceCase{"Tcp", "tcp://127.0.0.1:9"},
                                           NotADeviceCase{"Simulator", "sim"},
                                           NotADeviceCase{"SimulatorFile", "sim:/nonexistent/state"}),
                         [](const ::testing::TestParamInfo<NotADeviceCase> &param) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and needs them to be unique, so the port's text, with its
                             // colons and slashes, could not serve.
                             return std::string(param.param.name);
                         });

TEST(Ports, RefusedCommandLineHasTheDocumentOfPorts) {
    const Outcome outcome = Dorvel({"--json", "ports", "extra"});
    EXPECT_EQ(outcome.exitStatus, 2);
    // The hint about --help belongs to stderr alone; the error field of the document ends before
    // it.
    EXPECT_EQ(outcome.err, "dorvel: unexpected argument 'extra' (see dorvel --help)\n");
    EXPECT_EQ(outcome.out, "{\"schema\":1,\"command\":\"ports\",\"exit_status\":2,\"error\":\"unexpected argument "
                           "'extra'\",\"interrupted\":null,\"ports\":[],\"printers\":[]}\n");
}

// What is listed depends on the machine: the shape only.
TEST(Ports, ListingOfTheMachine) {
    const Outcome outcome = Dorvel({"ports"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const TableText table = ReadTable(outcome.out);
    // A machine without devices gives just the header, which is a valid listing, so the loop below
    // may have nothing to check.
    ASSERT_GE(table.rows.size(), 1U);
    EXPECT_EQ(table.rows[0], kHeader);
    for (size_t row = 1; row < table.rows.size(); ++row) {
        // Asserted, because the checks below index cells up to 3 and would read past the end of a
        // shorter row.
        ASSERT_EQ(table.rows[row].size(), kHeader.size()) << outcome.out;
        EXPECT_EQ(table.rows[row][0].rfind("/dev/", 0), 0U) << outcome.out;
        EXPECT_TRUE(table.rows[row][1] == "serial" || table.rows[row][1] == "usb-printer") << outcome.out;
        // A listing of the machine holds what was found there, so "missing" cannot appear as it
        // can for a named port.
        EXPECT_EQ(table.rows[row][2], "present");
        // regex_match must match the whole cell: either "-" or two groups of four lowercase
        // hexadecimal digits, such as 04b8:0202.
        EXPECT_TRUE(std::regex_match(table.rows[row][3], std::regex("-|[0-9a-f]{4}:[0-9a-f]{4}"))) << outcome.out;
        EXPECT_EQ(table.starts[row], table.starts[0]) << outcome.out;
    }

    const Outcome json = Dorvel({"--json", "ports"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    const Document document = Document::parse(json.out);
    ExpectDocumentShape(document, 0);
    EXPECT_TRUE(document["error"].is_null());
    // The table has one row more than the document has entries, its header. The two come from
    // separate runs, so a device plugged in or removed between them makes this fail.
    EXPECT_EQ(document["ports"].size(), table.rows.size() - 1);
    for (const Document &entry : document["ports"]) {
        EXPECT_EQ(Keys(entry), kEntryKeys) << entry.dump();
        EXPECT_TRUE(entry["path"].is_string());
        EXPECT_TRUE(entry["kind"] == "serial" || entry["kind"] == "usb-printer") << entry.dump();
        EXPECT_EQ(entry["present"], true);
        for (const char *key : {"description", "manufacturer", "product", "serial_number"}) {
            EXPECT_TRUE(entry[key].is_null() || entry[key].is_string()) << key << ": " << entry.dump();
        }
        for (const char *key : {"usb_vendor", "usb_product"}) {
            // The test for null must come first: get<std::string>() throws on a null value. The
            // table joins these two fields with a colon, while here each stands alone with its
            // four digits.
            EXPECT_TRUE(entry[key].is_null() ||
                        std::regex_match(entry[key].get<std::string>(), std::regex("[0-9a-f]{4}")))
                << key << ": " << entry.dump();
        }
    }
}

// Without --port, --printer or --all, ports lists the machine: neither
// DORVEL_PORT nor the configuration file's default printer narrows the
// listing, and the file, which chooses no printer here, is not read.
TEST(Ports, ListingIgnoresTheDefaultPrinter) {
    // The listing without any environment of the test's own is the yardstick, since its content
    // differs from machine to machine.
    const Outcome plain = Dorvel({"ports"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    // Both variables would show if they were used: a tcp port is refused by ports when given with
    // --port, and the configuration file named here does not exist.
    const Outcome withEnvironment =
        Dorvel({"ports"}, {"DORVEL_PORT=tcp://127.0.0.1:9", "DORVEL_CONFIG=/nonexistent/config.toml"});
    EXPECT_EQ(withEnvironment.exitStatus, 0) << withEnvironment.err;
    EXPECT_EQ(withEnvironment.out, plain.out);
    EXPECT_EQ(withEnvironment.err, plain.err);
}

// ports needs no library: one that cannot be loaded does not stop it.
TEST(Ports, LoadsNoLibrary) {
    const Outcome outcome = Dorvel({"--library", "/nonexistent/libDorvel.so", "ports"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(ReadTable(outcome.out).rows[0], kHeader);
    // An empty stderr shows that the unusable library is not even mentioned.
    EXPECT_EQ(outcome.err, "");
}

// Without libserialport (here a library of that name that lacks its
// functions, found first through LD_LIBRARY_PATH): stderr says so once, and
// the devices are still listed and described.
TEST(Ports, WithoutTheSerialLibrary) {
    TempDir dir;
    // The link gives the incomplete library the file name that is looked for. Without a link of
    // exactly this name the machine's own libserialport could be found instead.
    ASSERT_EQ(symlink(DORVEL_INCOMPLETE_LIBRARY, (dir.path() + "/libserialport.so.0").c_str()), 0);
    const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + dir.path()};
    // Only the beginning and the end of the message are fixed. The text ends in a comma because
    // more follows, and what stands between may change without breaking the test.
    const std::string said = "dorvel: libserialport.so.0 lacks sp_get_port_by_name, ";
    const std::string after = ": install libserialport0 0.1.1 or later. The serial ports are listed from what the "
                              "system tells without it.\n";
    const Outcome listing = Dorvel({"ports"}, env);
    EXPECT_EQ(listing.exitStatus, 0) << listing.err;
    EXPECT_EQ(listing.err.rfind(said, 0), 0U) << listing.err;
    // Guards the subtraction below: the sizes are unsigned, so for a shorter stderr it would wrap
    // to a huge position and substr would throw.
    ASSERT_GE(listing.err.size(), after.size());
    EXPECT_EQ(listing.err.substr(listing.err.size() - after.size()), after) << listing.err;
    // The first newline being the last character means that there is exactly one line.
    EXPECT_EQ(listing.err.find('\n'), listing.err.size() - 1) << "one line: " << listing.err;
    EXPECT_EQ(ReadTable(listing.out).rows[0], kHeader);

    SimulatorProcess printer({"--pty"});
    ASSERT_TRUE(printer.started());
    const std::string device = printer.PortArgument();
    // Naming a device takes the same path as listing them: the message is given, the row is
    // complete and the exit status stays 0.
    const Outcome named = Dorvel({"--port", device, "ports"}, env);
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(named.err.rfind(said, 0), 0U) << named.err;
    const TableText table = ReadTable(named.out);
    ASSERT_EQ(table.rows.size(), 2U) << named.out;
    EXPECT_EQ(table.rows[1], (Cells{device, "serial", "present", "-", "-", "-", "-", "-"}));

    // -q drops the message and nothing else, so stdout must equal that of the run before.
    const Outcome quiet = Dorvel({"-q", "--port", device, "ports"}, env);
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, named.out);
}

}  // namespace
}  // namespace dorvel_cli_test
