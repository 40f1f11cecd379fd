// A URI read without opening it (dorvel_port_parse): what it names, its
// identity in every spelling of a host, a host's default options under the
// URI's own, the table of options (dorvel_port_option), opening what was
// read, the devices a target names, and the pool's size.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../lib/support/refusing_port.h"
#include "port_test_support.h"
#include "scratch_dir.h"

namespace dorvel_port_test {
namespace {

// A target of dorvel_port_parse, freed when it goes.
class Parsed {
public:
    // Parses at once and keeps the result. The optional arguments are passed on as they are, null
    // meaning that none is given.
    explicit Parsed(const std::string &uri, const char *defaults = nullptr, const char *simState = nullptr,
                    const DorvelPortOptions *options = nullptr) {
        target_ = reinterpret_cast<DorvelPortTarget *>(this);  // must be set to null on failure
        code_ = dorvel_port_parse(uri.c_str(), defaults, simState, options, &target_);
        // Copied now, because a later failure on this thread replaces the library's message.
        message_ = code_ == DORVEL_PORT_OK ? "" : dorvel_port_last_error();
        if (code_ != DORVEL_PORT_OK) {
            EXPECT_EQ(target_, nullptr) << uri;
            // Clears the marker even if the check above failed; otherwise the destructor would
            // pass this object's own address to the library to be freed.
            target_ = nullptr;
        }
    }
    // After a failed parse this frees null, which the library accepts.
    ~Parsed() { dorvel_port_free_target(target_); }
    // Two copies would free the same target twice.
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    int32_t code() const { return code_; }
    const std::string &message() const { return message_; }
    // Only for a parse that succeeded: target_ is null otherwise, so tests assert code() first.
    const DorvelPortTarget &operator*() const { return *target_; }
    const DorvelPortTarget *operator->() const { return target_; }
    // The pointer is only lent; it is valid as long as this object lives.
    const DorvelPortTarget *get() const { return target_; }

private:
    DorvelPortTarget *target_ = nullptr;
    int32_t code_ = DORVEL_PORT_OK;
    std::string message_;
};

// A URI and the target fields expected from it. Fields that do not apply to the kind of port are
// empty or 0.
struct Named {
    std::string uri;
    int32_t kind;
    std::string path;
    std::string host;
    uint32_t tcpPort;
    int32_t timeoutMs;
    int32_t gapMs;
    int32_t baud;
};

// Covers explicit settings and each kind's defaults. The default gap is -1 for sim, 5 for TCP and
// 20 for a USB printer; on a serial line it falls as the speed rises, from 5 at 9600 baud to 3 at
// 19200 and 2 at 115200. Numbers may be hexadecimal: 0x1F4 is 500.
TEST(Target, SaysWhatEachFormNamesWithTheSettingsInEffect) {
    ScratchDir dir;
    const std::string state = dir.File("state");
    const std::vector<Named> cases = {
        {"sim:" + state, DORVEL_PORT_KIND_SIM, state, "", 0, 2000, -1, 0},
        {"sim:" + state + "?fault=no-reply&timeout=300", DORVEL_PORT_KIND_SIM, state, "", 0, 300, -1, 0},
        {"tcp://192.0.2.10", DORVEL_PORT_KIND_TCP, "", "192.0.2.10", 9100, 2000, 5, 0},
        {"tcp://[2001:db8::5]:9101?gap=7", DORVEL_PORT_KIND_TCP, "", "2001:db8::5", 9101, 2000, 7, 0},
        {"tcp://Printer.Example:9100?timeout=500", DORVEL_PORT_KIND_TCP, "", "Printer.Example", 9100, 500, 5, 0},
        {"/dev/ttyS0", DORVEL_PORT_KIND_SERIAL, "/dev/ttyS0", "", 0, 2000, 5, 9600},
        {"serial:/dev/ttyS0?baud=19200", DORVEL_PORT_KIND_SERIAL, "/dev/ttyS0", "", 0, 2000, 3, 19200},
        {"serial:/dev/ttyUSB0?baud=115200&parity=even", DORVEL_PORT_KIND_SERIAL, "/dev/ttyUSB0", "", 0, 2000, 2,
         115200},
        {"/dev/usb/lp0", DORVEL_PORT_KIND_USBLP, "/dev/usb/lp0", "", 0, 2000, 20, 0},
        {"usblp:/dev/usblp1?timeout=0x1F4", DORVEL_PORT_KIND_USBLP, "/dev/usblp1", "", 0, 500, 20, 0},
    };
    for (const Named &named : cases) {
        const Parsed target(named.uri);
        ASSERT_EQ(target.code(), DORVEL_PORT_OK) << named.uri << ": " << target.message();
        EXPECT_STREQ(target->uri, named.uri.c_str());
        EXPECT_EQ(target->kind, named.kind) << named.uri;
        // The expected side is a std::string, so this compares text, as do the host check and the
        // others of this form.
        EXPECT_EQ(target->path, named.path) << named.uri;
        EXPECT_EQ(target->host, named.host) << named.uri;
        EXPECT_EQ(target->tcp_port, named.tcpPort) << named.uri;
        EXPECT_EQ(target->timeout_ms, named.timeoutMs) << named.uri;
        EXPECT_EQ(target->gap_ms, named.gapMs) << named.uri;
        EXPECT_EQ(target->baud, named.baud) << named.uri;
    }
    // Nothing was made, opened or locked.
    EXPECT_EQ(access(state.c_str(), F_OK), -1);
}

// Checks the order of choice for the state file: a path in the URI, then the one passed to the
// parse, then the default below XDG_STATE_HOME.
TEST(Target, APlainSimKeepsItsValuesInTheStateFileGivenElseTheDefaultOne) {
    ScratchDir dir;
    const char *old = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    // All three are parsed while the variable points into the scratch folder. The path is settled
    // during the parse, so the checks can follow after the variable is restored.
    const Parsed plain("sim");
    const Parsed given("sim", nullptr, dir.File("mine").c_str());
    const Parsed named("sim:" + dir.File("named"), nullptr, dir.File("mine").c_str());
    // A variable that was unset is removed again and not left as an empty string, so later tests
    // see the environment they started with.
    if (old != nullptr) {
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(plain->path, dir.path() + "/dorvel/sim-state");
    EXPECT_EQ(given->path, dir.File("mine"));
    EXPECT_EQ(named->path, dir.File("named"));  // sim:FILE names its own
    EXPECT_EQ(given->identity, "state file " + dir.File("mine"));
}

// Two spellings of one printer have one identity; two printers have two.
TEST(Target, TheIdentityIsThatOfThePrinterHoweverItsHostIsSpelt) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> same = {
        {{"tcp://127.0.0.1", "tcp://127.1", "tcp://127.0.1", "tcp://0x7f000001", "tcp://2130706433",
          "tcp://0177.0.0.1", "tcp://0x7f.1:9100", "tcp://127.0.0.1:0x238c", "tcp://[::ffff:127.0.0.1]",
          "tcp://127.1?timeout=500"},
         "printer 127.0.0.1 port 9100"},
        {{"tcp://[::1]", "tcp://[0:0::1]:9100", "tcp://[0000:0000:0000:0000:0000:0000:0000:0001]"},
         "printer ::1 port 9100"},
        {{"tcp://[2001:DB8::5]", "tcp://[2001:db8:0::5]"}, "printer 2001:db8::5 port 9100"},
        {{"tcp://LocalHost", "tcp://localhost:9100"}, "printer localhost port 9100"},
        {{"/dev/ttyS0", "serial:/dev/ttyS0", "serial:/dev/ttyS0?baud=19200"}, "device /dev/ttyS0"},
    };
    for (const auto &[uris, identity] : same) {
        for (const std::string &uri : uris) {
            const Parsed target(uri);
            ASSERT_EQ(target.code(), DORVEL_PORT_OK) << uri << ": " << target.message();
            EXPECT_EQ(target->identity, identity) << uri;
        }
    }
    // The temporary targets live until the comparison has run, so both identity pointers are valid
    // during it.
    EXPECT_STRNE(Parsed("tcp://127.0.0.1")->identity, Parsed("tcp://127.0.0.2")->identity);
    EXPECT_STRNE(Parsed("tcp://127.0.0.1")->identity, Parsed("tcp://127.0.0.1:9101")->identity);
    // A host name stays a name in the identity and is not equated with the address it stands for.
    EXPECT_STRNE(Parsed("tcp://localhost")->identity, Parsed("tcp://127.0.0.1")->identity);
}

TEST(Target, ADeviceOrStateFileIsOneThroughItsLinks) {
    ScratchDir dir;
    // The link's destination "real" is never created, so the identity has to follow a link even to
    // a file that does not exist yet.
    ASSERT_EQ(symlink(dir.File("real").c_str(), dir.File("link").c_str()), 0);
    EXPECT_STREQ(Parsed("sim:" + dir.File("link"))->identity, Parsed("sim:" + dir.path() + "/./real")->identity);
    int master = -1;
    int slave = -1;
    char name[128] = {};
    // A pseudo-terminal provides a real terminal device on any machine; name receives the path of
    // its slave side.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(symlink(name, dir.File("tty").c_str()), 0);
    EXPECT_EQ(Parsed("serial:" + dir.File("tty"))->identity, std::string("device ") + name);
    close(slave);
    close(master);
}

// A URI, the default options passed beside it and the settings that should result from both.
struct WithDefaults {
    std::string uri;
    std::string defaults;
    int32_t timeoutMs;
    int32_t gapMs;
    int32_t baud;
};

// A host's defaults go under the URI's query, and those of another kind of
// port are let go.
TEST(Target, DefaultsGoUnderTheUrisOwnOptions) {
    // Mixes options of several kinds of port. A TCP target takes timeout and gap from it and
    // reports baud 0; a sim target takes the timeout and keeps gap -1.
    const std::string every = "timeout=500&gap=9&baud=19200&parity=even&fault=busy&reply-delay=5";
    const std::vector<WithDefaults> cases = {
        {"/dev/ttyS0", every, 500, 9, 19200},
        {"/dev/ttyS0?baud=4800&timeout=700", every, 700, 9, 4800},
        {"tcp://192.0.2.10", every, 500, 9, 0},
        {"tcp://192.0.2.10?gap=1", every, 500, 1, 0},
        {"sim:/tmp/a", every, 500, -1, 0},
        {"/dev/ttyS0", "", 2000, 5, 9600},
    };
    // In the second row the URI's baud 4800 and timeout 700 win, while the gap of 9 still comes
    // from the defaults. An empty string of defaults, as in the last row, changes nothing.
    for (const WithDefaults &with : cases) {
        const Parsed target(with.uri, with.defaults.c_str());
        ASSERT_EQ(target.code(), DORVEL_PORT_OK) << with.uri << ": " << target.message();
        EXPECT_EQ(target->timeout_ms, with.timeoutMs) << with.uri;
        EXPECT_EQ(target->gap_ms, with.gapMs) << with.uri;
        EXPECT_EQ(target->baud, with.baud) << with.uri;
    }
    // The defaults win over the options record; the query over both.
    DorvelPortOptions options;
    dorvel_port_options_init(&options);
    options.timeout_ms = 900;
    // Each of these three lines adds a stronger source: 900 from the record, then 800 from the
    // defaults, then 700 from the query.
    EXPECT_EQ(Parsed("tcp://192.0.2.10", nullptr, nullptr, &options)->timeout_ms, 900);
    EXPECT_EQ(Parsed("tcp://192.0.2.10", "timeout=800", nullptr, &options)->timeout_ms, 800);
    EXPECT_EQ(Parsed("tcp://192.0.2.10?timeout=700", "timeout=800", nullptr, &options)->timeout_ms, 700);
}

// A printer has the defaults' faults unless its URI names faults of its
// own, which then replace them.
TEST(Target, TheUrisFaultsReplaceTheDefaultFaults) {
    ScratchDir dir;
    const std::string state = dir.File("state");
    BuzzerSetting setting{};
    {
        // The URI names no fault, so the default one is in force; the timeout of 100 ms keeps the
        // wait for the missing reply short.
        const Parsed silent("sim:" + state, "fault=no-reply&timeout=100");
        DorvelPort *port = nullptr;
        ASSERT_EQ(dorvel_port_open_target(silent.get(), &port), DORVEL_PORT_OK) << dorvel_port_last_error();
        DorvelHandle engine = Initialize(dorvel_port_api(port));
        setting.Flags = 0x01;
        EXPECT_EQ(GetBuzzerSetting(engine, &setting), RESULT_NO_REPLY);
        Finalize(&engine);
        EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
    }
    {
        // If the faults were added up, no-reply would still silence this simulator. The
        // communication error instead of RESULT_NO_REPLY shows that only the URI's fault is left.
        const Parsed other("sim:" + state + "?fault=other-setting", "fault=no-reply&timeout=100");
        DorvelPort *port = nullptr;
        ASSERT_EQ(dorvel_port_open_target(other.get(), &port), DORVEL_PORT_OK) << dorvel_port_last_error();
        DorvelHandle engine = Initialize(dorvel_port_api(port));
        // Uses the same setting as the block above, where Flags was set to 0x01.
        EXPECT_EQ(GetBuzzerSetting(engine, &setting), RESULT_COMMUNICATION_ERROR);
        Finalize(&engine);
        EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
    }
}

// A bad URI or bad defaults, with the exact message expected.
struct Refused {
    std::string uri;
    std::string defaults;
    std::string message;
};

// A fault in the URI is reported with the URI in front, and a fault in the defaults with "the
// default options" and their text, so a user can tell which of the two to correct.
TEST(Target, RefusesABadUriOrDefaultWithTheMessageOfOpen) {
    const std::vector<Refused> cases = {
        {"tcp://192.0.2.10:port", "", "tcp://192.0.2.10:port: the TCP port must be a number from 1 to 65535"},
        {"tcp://192.0.2.10?baud=9600", "",
         "tcp://192.0.2.10?baud=9600: the option 'baud' does not apply to a tcp port"},
        {"sim?fault=gremlins", "",
         "sim?fault=gremlins: fault=gremlins: the value must be no-reply, other-setting, garbled, busy or "
         "ignore-writes"},
        {"tcp://192.0.2.10", "timeout=0",
         "the default options timeout=0: timeout=0: the value must be a number from 1 to 600000"},
        {"tcp://192.0.2.10", "colour=red", "the default options colour=red: unknown option 'colour'"},
        {"tcp://192.0.2.10", "baud",
         "the default options baud: 'baud' is not an option; write NAME=VALUE, joined by '&'"},
        {"tcp://192.0.2.10", "timeout=1&timeout=2",
         "the default options timeout=1&timeout=2: the option 'timeout' is given twice"},
    };
    for (const Refused &refused : cases) {
        const Parsed target(refused.uri, refused.defaults.c_str());
        EXPECT_EQ(target.code(), DORVEL_PORT_ERR_ARGUMENT) << refused.uri;
        EXPECT_EQ(target.message(), refused.message);
        DorvelPort *port = nullptr;
        // dorvel_port_open takes no defaults, so only rows whose fault is in the URI can be
        // compared with it.
        if (refused.defaults.empty()) {
            EXPECT_EQ(dorvel_port_open(refused.uri.c_str(), nullptr, &port), DORVEL_PORT_ERR_ARGUMENT);
            EXPECT_EQ(dorvel_port_last_error(), refused.message);
        }
    }
    DorvelPortTarget *target = nullptr;
    EXPECT_EQ(dorvel_port_parse(nullptr, nullptr, nullptr, nullptr, &target), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_STREQ(dorvel_port_last_error(), "dorvel_port_parse: no URI (uri is null)");
    // Without a place to store the target the call is refused as an argument error.
    EXPECT_EQ(dorvel_port_parse("sim", nullptr, nullptr, nullptr, nullptr), DORVEL_PORT_ERR_ARGUMENT);
    DorvelPortOptions options;
    dorvel_port_options_init(&options);
    // A value in the options record is held to the same range, 1 to 600000, as the option in a
    // URI.
    options.timeout_ms = 0;
    EXPECT_EQ(dorvel_port_parse("sim", nullptr, nullptr, &options, &target), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_STREQ(dorvel_port_last_error(), "dorvel_port_parse: the timeout 0 ms is not from 1 to 600000");
    EXPECT_EQ(target, nullptr);
    dorvel_port_free_target(nullptr);
}

// The target is freed at the end of the inner block, before the port is first used, so an open
// port may not refer to it any more.
TEST(Target, OpensWhatWasReadAndCanBeFreedWhileThePortIsOpen) {
    ScratchDir dir;
    DorvelPort *port = nullptr;
    {
        const Parsed target("sim:" + dir.File("state"), "timeout=300");
        ASSERT_EQ(dorvel_port_open_target(target.get(), &port), DORVEL_PORT_OK) << dorvel_port_last_error();
    }
    DorvelHandle engine = Initialize(dorvel_port_api(port));
    BuzzerSetting setting{};
    // Bit 3 selects slot 3, the only one written.
    setting.Flags = 0x08;
    setting.Value[3] = 77;
    EXPECT_EQ(SetBuzzerSetting(engine, &setting), RESULT_OK);
    Finalize(&engine);
    EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
    // Wiped, so that 77 can come only from the state file saved when the port was closed.
    setting = BuzzerSetting{};
    EXPECT_EQ(ReadThrough("sim:" + dir.File("state"), 0x08, setting), RESULT_OK);
    EXPECT_EQ(setting.Value[3], 77);

    // port still holds the pointer of the port closed above, so the null check below shows that a
    // failed open resets it.
    EXPECT_EQ(dorvel_port_open_target(nullptr, &port), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_STREQ(dorvel_port_last_error(), "dorvel_port_open_target: no target (target is null)");
    EXPECT_EQ(port, nullptr);
    const dorvel_test_support::RefusingLoopbackPort refusing;
    ASSERT_NE(refusing.port(), 0U);
    // Parsing does not connect, so this succeeds; the refusal comes when the target is opened.
    const Parsed closed("tcp://" + refusing.Address());
    EXPECT_EQ(dorvel_port_open_target(closed.get(), &port), DORVEL_PORT_ERR_REFUSED);
    EXPECT_EQ(port, nullptr);
}

// The expected form of one DorvelPortOption, with null where the option has no word list or no
// fixed default.
struct OptionRow {
    std::string name;
    uint32_t kinds;
    const char *words;
    uint32_t min;
    uint32_t max;
    const char *fallback;
    int32_t repeatable;
};

TEST(Target, TheOptionTableListsEveryOptionOfTheQuery) {
    // The kinds field is a bit mask with bit n set for port kind n, so an option valid for several
    // kinds has several bits.
    constexpr uint32_t kSim = 1U << DORVEL_PORT_KIND_SIM;
    constexpr uint32_t kTcp = 1U << DORVEL_PORT_KIND_TCP;
    constexpr uint32_t kSerial = 1U << DORVEL_PORT_KIND_SERIAL;
    constexpr uint32_t kUsb = 1U << DORVEL_PORT_KIND_USBLP;
    // The order counts, since rows are matched by index. Options with a list of words have 0 for
    // min and max; the others are numbers within that range. The gap has a null fallback because
    // its default depends on the port, and only fault may be given more than once.
    const std::vector<OptionRow> expected = {
        {"timeout", kSim | kTcp | kSerial | kUsb, nullptr, 1, 600000, "2000", 0},
        {"gap", kTcp | kSerial | kUsb, nullptr, 0, 10000, nullptr, 0},
        {"baud", kSerial, nullptr, 50, 4000000, "9600", 0},
        {"data-bits", kSerial, nullptr, 5, 8, "8", 0},
        {"parity", kSerial, "none|odd|even|mark|space", 0, 0, "none", 0},
        {"stop-bits", kSerial, nullptr, 1, 2, "1", 0},
        {"flow", kSerial, "none|xonxoff|rtscts|dtrdsr", 0, 0, "none", 0},
        {"fault", kSim, "no-reply|other-setting|garbled|busy|ignore-writes", 0, 0, nullptr, 1},
        {"fault-setting", kSim, nullptr, 0, 255, nullptr, 0},
        {"reply-delay", kSim, nullptr, 0, 60000, "0", 0},
        {"split-reply", kSim, nullptr, 0, 128, "0", 0},
        {"clamp-writes", kSim, nullptr, 0, 65535, nullptr, 0},
    };
    uint32_t index = 0;
    for (const OptionRow &row : expected) {
        const DorvelPortOption *option = dorvel_port_option(index++);
        ASSERT_NE(option, nullptr) << row.name;
        EXPECT_EQ(option->name, row.name);
        EXPECT_EQ(option->kinds, row.kinds) << row.name;
        // A std::string cannot be made from null, so null is replaced by a marker on both sides
        // before they are compared.
        EXPECT_EQ(option->words == nullptr ? "(number)" : std::string(option->words),
                  row.words == nullptr ? "(number)" : std::string(row.words));
        EXPECT_EQ(option->min, row.min) << row.name;
        EXPECT_EQ(option->max, row.max) << row.name;
        EXPECT_EQ(option->fallback == nullptr ? "(none)" : std::string(option->fallback),
                  row.fallback == nullptr ? "(none)" : std::string(row.fallback));
        EXPECT_EQ(option->repeatable, row.repeatable) << row.name;
    }
    // index is now 12, one past the last option. Null marks the end, so a caller can list the
    // options without knowing their number.
    EXPECT_EQ(dorvel_port_option(index), nullptr);
    EXPECT_EQ(dorvel_port_option(UINT32_MAX), nullptr);
    // The same record each time.
    EXPECT_EQ(dorvel_port_option(0), dorvel_port_option(0));
}

// Lists a device that exists, one that does not, a file that is no device and a target that cannot
// name one, then whatever the machine has.
TEST(Target, DevicesAreDescribedByTheirTargetsAndANonDeviceIsRefused) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const Parsed present(std::string("serial:") + name + "?baud=19200");
    // Parsing accepts a device that is not there, as nothing is opened.
    const Parsed missing("/dev/usb/lp-none");
    // Pointers borrowed from the Parsed objects; the list comes back in the same order.
    const DorvelPortTarget *targets[] = {present.get(), missing.get()};
    DorvelPortDeviceList *list = nullptr;
    // A missing device does not make the call fail; its entry tells what is wrong.
    ASSERT_EQ(dorvel_port_list_devices(targets, 2, &list), DORVEL_PORT_OK) << dorvel_port_last_error();
    ASSERT_EQ(list->count, 2U);
    EXPECT_STREQ(list->devices[0]->path, name);
    EXPECT_EQ(list->devices[0]->kind, DORVEL_PORT_KIND_SERIAL);
    EXPECT_EQ(list->devices[0]->present, 1);
    EXPECT_STREQ(list->devices[0]->missing, "");
    EXPECT_STREQ(list->devices[1]->path, "/dev/usb/lp-none");
    EXPECT_EQ(list->devices[1]->kind, DORVEL_PORT_KIND_USBLP);
    EXPECT_EQ(list->devices[1]->present, 0);
    // The system's own words for why the path could not be found.
    EXPECT_STREQ(list->devices[1]->missing, "No such file or directory");
    // Text that is unknown is an empty string and not null, so callers can print it directly.
    EXPECT_STREQ(list->devices[1]->usb_vendor, "");
    EXPECT_STREQ(list->devices[1]->other_kind, "");
    // The list belongs to the caller and is freed before the pointer is used for the next one.
    dorvel_port_free_devices(list);
    close(slave);
    close(master);

    // Something that is no device of its kind: there, but not present.
    ScratchDir dir;
    const std::string file = dir.File("f");
    WriteFile(file, "");
    const Parsed regular("serial:" + file);
    const DorvelPortTarget *others[] = {regular.get()};
    ASSERT_EQ(dorvel_port_list_devices(others, 1, &list), DORVEL_PORT_OK) << dorvel_port_last_error();
    ASSERT_EQ(list->count, 1U);
    // The path exists, so missing is empty; other_kind says what was found in place of a device.
    EXPECT_EQ(list->devices[0]->present, 0);
    EXPECT_STREQ(list->devices[0]->missing, "");
    EXPECT_STREQ(list->devices[0]->other_kind, "a regular file");
    dorvel_port_free_devices(list);

    const Parsed sim("sim");
    const DorvelPortTarget *none[] = {sim.get()};
    // Any non-null value will do: it is not followed, and the refused call has to replace it with
    // null.
    list = reinterpret_cast<DorvelPortDeviceList *>(&list);
    EXPECT_EQ(dorvel_port_list_devices(none, 1, &list), DORVEL_PORT_ERR_ARGUMENT);
    EXPECT_STREQ(dorvel_port_last_error(), "sim: names no device (a serial line or a USB printer)");
    EXPECT_EQ(list, nullptr);
    // Every device present: whatever this machine has, each entry is whole.
    ASSERT_EQ(dorvel_port_list_devices(nullptr, 0, &list), DORVEL_PORT_OK);
    // A machine without such devices gives an empty list, and the loop then checks nothing.
    for (uint32_t i = 0; i < list->count; ++i) {
        EXPECT_EQ(list->devices[i]->present, 1) << list->devices[i]->path;
        EXPECT_NE(list->devices[i]->serial_number, nullptr);
    }
    // The note can be read without a null check, even when no device was found.
    EXPECT_NE(list->note, nullptr);
    dorvel_port_free_devices(list);
    dorvel_port_free_devices(nullptr);
}

// Holds the number reported at run time to the constant DORVEL_PORT_POOL_SLOTS.
TEST(Target, AsManyPortsCanBeOpenAsThePoolHasSlots) { EXPECT_EQ(dorvel_port_max_open(), DORVEL_PORT_POOL_SLOTS); }

}  // namespace
}  // namespace dorvel_port_test
