// dorvel-printer-sim as a host meets it: raw clients over TCP (and a
// pseudo-terminal) that write the bytes themselves, against the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dorvel_sim/printer_model.h"
#include "test_host.h"

#ifndef DORVEL_SIM_PROGRAM
#error "DORVEL_SIM_PROGRAM must name dorvel-printer-sim"
#endif
#ifndef DORVEL_PROJECT_VERSION
#error "DORVEL_PROJECT_VERSION must give the project's version"
#endif

namespace {

using dorvel::testhost::RawClient;
using dorvel::testhost::RunToEnd;
using dorvel::testhost::SimProcess;
using Bytes = std::vector<uint8_t>;

const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 'I', 'N'};
const Bytes kModeExit = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 'O', 'U', 'T'};

Bytes Request(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

Bytes SetValue(uint8_t setting, uint16_t value) {
    return {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, setting, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// The value reply: 37 27 <setting> 1F <value> 00, in decimal text.
Bytes Reply(unsigned setting, unsigned value) {
    Bytes reply = {0x37, 0x27};
    for (char c : std::to_string(setting)) {
        reply.push_back(static_cast<uint8_t>(c));
    }
    reply.push_back(0x1F);
    for (char c : std::to_string(value)) {
        reply.push_back(static_cast<uint8_t>(c));
    }
    reply.push_back(0x00);
    return reply;
}

Bytes Join(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes Repeat(const Bytes &part, size_t times) { return Join(std::vector<Bytes>(times, part)); }

std::string Where(const std::string &listening) {
    const std::string prefix = "listening on ";
    return listening.compare(0, prefix.size(), prefix) == 0 ? listening.substr(prefix.size()) : "";
}

// Reads as many bytes as expected holds (waiting at most 10 s), as hex.
std::string ReadLike(RawClient &host, const Bytes &expected) {
    return dorvel::sim::HexBytes(host.Read(expected.size(), 10000));
}

// Asks the printer at where for setting's value over a new connection; what
// came back, as long as expected, in hex.
std::string AskValue(const std::string &where, uint8_t setting, const Bytes &expected) {
    RawClient host(where);
    EXPECT_TRUE(host.ok()) << host.error();
    EXPECT_TRUE(host.Send(Request(setting)));
    return ReadLike(host, expected);
}

std::string Hex(const Bytes &bytes) { return dorvel::sim::HexBytes(bytes); }

// The simulator's log lines that contain text.
std::vector<std::string> LinesWith(const std::vector<std::string> &lines, const std::string &text) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string &line) { return line.find(text) != std::string::npos; });
    return found;
}

// Stops the simulator and gives the log lines it wrote.
std::vector<std::string> FinalLog(SimProcess &sim) {
    EXPECT_EQ(sim.Stop(), 0);
    return sim.LogLines();
}

TEST(Fleet, EachPrinterHasItsOwnPortAndValues) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--printers", "3", "--set", "119=7"});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::vector<std::string> lines = sim.StdoutLines(3);
    ASSERT_EQ(lines.size(), 3U);
    std::vector<std::string> where;
    for (const std::string &line : lines) {
        where.push_back(Where(line));
        ASSERT_EQ(where.back().compare(0, 10, "127.0.0.1:"), 0) << line;
    }
    EXPECT_NE(where[0], where[1]);
    EXPECT_NE(where[1], where[2]);

    {
        RawClient host(where[1]);
        ASSERT_TRUE(host.ok()) << host.error();
        ASSERT_TRUE(host.Send(Join({kModeEnter, SetValue(119, 300), kModeExit})));
        EXPECT_EQ(ReadLike(host, {0x37, 0x20, 0x00}), "37 20 00");
    }
    EXPECT_EQ(AskValue(where[0], 119, Reply(119, 7)), Hex(Reply(119, 7)));
    EXPECT_EQ(AskValue(where[1], 119, Reply(119, 300)), Hex(Reply(119, 300)));
    EXPECT_EQ(AskValue(where[2], 119, Reply(119, 7)), Hex(Reply(119, 7)));

    // The four hosts have gone; their closes are logged once the simulator sees them.
    ASSERT_TRUE(sim.WaitForSettledLog(4, 10000)) << sim.errText();
    const std::vector<std::string> log = FinalLog(sim);
    EXPECT_EQ(LinesWith(log, "set-values"), (std::vector<std::string>{where[1] + ": set-values 119=300"}));
    EXPECT_EQ(LinesWith(log, "value request"),
              (std::vector<std::string>{where[0] + ": value request 119 -> 7", where[1] + ": value request 119 -> 300",
                                        where[2] + ": value request 119 -> 7"}));
    EXPECT_EQ(LinesWith(log, where[2] + ": connection from 127.0.0.1:").size(), 2U);  // opened, closed
}

// Two consecutive loopback ports held for the test: each bound with
// SO_REUSEADDR and not listening, so that no other program is handed them
// (neither a bind to port 0 nor a connection's own end takes a bound port)
// while the simulator, which binds with SO_REUSEADDR too, may. Holding them
// is what makes them stay free on a busy machine: a port freed again and
// tried later may be taken in between. First next to where a bind to port
// 0 lands; then, on a machine whose ephemeral ports are held by the local
// ends of connections (each for a minute of TIME_WAIT after it closes),
// below that range, where no connection is given its own end. -1 when no
// two were found.
class ConsecutivePorts {
public:
    ConsecutivePorts() {
        for (int attempt = 0; attempt < 100 && base_ < 0; ++attempt) {
            Close();
            const int first = Bound(0);
            if (first < 0 || first >= 65535) {
                continue;
            }
            if (Bound(first + 1) == first + 1) {
                base_ = first;
            }
        }
        // Tests run side by side start their scans apart.
        constexpr int kLow = 10000;
        constexpr int kSpan = 20000;
        const int start = static_cast<int>(::getpid() % (kSpan / 2)) * 2;
        for (int step = 0; step < kSpan / 2 && base_ < 0; ++step) {
            Close();
            const int first = kLow + (start + 2 * step) % kSpan;
            if (Bound(first) == first && Bound(first + 1) == first + 1) {
                base_ = first;
            }
        }
    }
    ~ConsecutivePorts() { Close(); }
    ConsecutivePorts(const ConsecutivePorts &) = delete;
    ConsecutivePorts &operator=(const ConsecutivePorts &) = delete;
    int base() const { return base_; }
    void Close() {
        for (const int fd : fds_) {
            ::close(fd);
        }
        fds_.clear();
    }

private:
    // Binds a socket to 127.0.0.1:port (0: any free one); the port bound, or -1.
    int Bound(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(fd);
            return -1;
        }
        fds_.push_back(fd);
        return ntohs(address.sin_port);
    }

    std::vector<int> fds_;
    int base_ = -1;
};

TEST(Fleet, ListensOnConsecutivePortsFromTheGivenOne) {
    ConsecutivePorts ports;
    ASSERT_GE(ports.base(), 0) << "no two consecutive free loopback ports";
    const int base = ports.base();
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--listen", "127.0.0.1:" + std::to_string(base), "--printers", "2"});
    ports.Close();  // the simulator listens on both now
    ASSERT_TRUE(sim.ok()) << sim.firstLine() << sim.Stop() << sim.errText();
    EXPECT_EQ(sim.StdoutLines(2), (std::vector<std::string>{"listening on 127.0.0.1:" + std::to_string(base),
                                                            "listening on 127.0.0.1:" + std::to_string(base + 1)}));
    EXPECT_EQ(AskValue("127.0.0.1:" + std::to_string(base + 1), 126, Reply(126, 10)), Hex(Reply(126, 10)));
}

TEST(Fleet, ServesA1024PrinterFleetUnderASoftLimitOf1024Files) {
    // The fleet needs 2062 descriptors: the simulator raises its soft limit
    // to the hard one (4096 here) at start.
    SimProcess sim("/usr/bin/prlimit", {"--nofile=1024:4096", DORVEL_SIM_PROGRAM, "--printers", "1024"});
    if (!sim.ok()) {
        sim.Stop();
        if (sim.errText().rfind("prlimit:", 0) == 0) {
            GTEST_SKIP() << "this process may not have 4096 files: " << sim.errText();
        }
    }
    ASSERT_TRUE(sim.ok()) << sim.errText();
    const std::vector<std::string> lines = sim.StdoutLines(1024);
    ASSERT_EQ(lines.size(), 1024U);
    EXPECT_EQ(AskValue(Where(lines.back()), 126, Reply(126, 10)), Hex(Reply(126, 10)));
    EXPECT_EQ(AskValue(Where(lines.front()), 119, Reply(119, 1)), Hex(Reply(119, 1)));
}

TEST(Fleet, RefusesMorePrintersThanTheDescriptorLimitCanListenFor) {
    // A listening socket per printer, 14 for one serving thread's server and
    // at least one connection: 115.
    std::string err;
    const int status = RunToEnd(
        "/usr/bin/prlimit", {"--nofile=64:64", DORVEL_SIM_PROGRAM, "--printers", "100", "--threads", "1"}, &err);
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(err, "dorvel-printer-sim: 100 printers need 115 open files or more (a listening socket each, 14 for the "
                   "server, one per host served at once), more than this process may have (64, ulimit -Hn); serve "
                   "fewer printers or raise the hard limit\n");
}

// A limit that holds every listening socket but not a connection on every
// printer: the fleet says so, and serves every host in turn, the ones beyond
// the limit waiting in their printers' backlogs until a connection closes.
TEST(Fleet, ALimitBelowAConnectionPerPrinterServesTheHostsInTurn) {
    SimProcess sim("/usr/bin/prlimit", {"--nofile=150:150", DORVEL_SIM_PROGRAM, "--printers", "100", "--threads", "2"});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::vector<std::string> lines = sim.StdoutLines(100);
    ASSERT_EQ(lines.size(), 100U);
    // 150 - 100 listening sockets - 15 for a server of two threads.
    ASSERT_TRUE(sim.WaitForLogLineWith("open files", 10000));
    EXPECT_EQ(sim.LogLines().front(),
              "a limit of 150 open files (ulimit -Hn) serves 100 printers but only 35 hosts at once; another host "
              "waits in its printer's backlog until a connection closes (215 open files would serve a host on "
              "every printer)");

    // Every host connects and asks at once; each closes once answered.
    std::vector<std::unique_ptr<RawClient>> hosts;
    for (const std::string &line : lines) {
        hosts.push_back(std::make_unique<RawClient>(Where(line)));
        ASSERT_TRUE(hosts.back()->ok()) << hosts.back()->error();
        ASSERT_TRUE(hosts.back()->Send(Request(124)));
    }
    const Bytes expected = Reply(124, 0);
    std::vector<Bytes> got(hosts.size());
    size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered < hosts.size() && std::chrono::steady_clock::now() < deadline) {
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (got[i].size() == expected.size()) {
                continue;
            }
            const Bytes more = hosts[i]->Read(expected.size() - got[i].size(), 1);
            got[i].insert(got[i].end(), more.begin(), more.end());
            if (got[i].size() == expected.size()) {
                hosts[i]->Close();
                ++answered;
            }
        }
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_EQ(Hex(got[i]), Hex(expected)) << "host " << i;
    }
}

// What a host leaves behind when it closes the connection (or the terminal):
// the next host's value request must get its own reply first, and the
// leftover is logged.
struct LeftoverCase {
    const char *name;
    Bytes left;
    std::string logged;
    size_t requests;  // value requests the log shows, the next host's included
};

enum class Line { Tcp, Pty };

class Leftover : public ::testing::TestWithParam<std::tuple<LeftoverCase, Line>> {};

TEST_P(Leftover, IsDroppedWhenTheHostCloses) {
    const LeftoverCase &leftover = std::get<0>(GetParam());
    const bool pty = std::get<1>(GetParam()) == Line::Pty;
    // Replies 200 ms apart: those of a host that closes at once are still
    // queued when it goes.
    std::vector<std::string> arguments = {"--reply-delay", "200"};
    if (pty) {
        arguments.push_back("--pty");
    }
    SimProcess sim(DORVEL_SIM_PROGRAM, arguments);
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::string where = pty ? sim.Where() : Where(sim.firstLine());
    {
        RawClient first(where);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first.Send(leftover.left));
        // A terminal has no connections: the server sees a host leave only
        // once the bytes have arrived and no one has the terminal open.
        ASSERT_TRUE(!pty || sim.WaitForLogLineWith("terminal opened by a host", 10000));
    }
    ASSERT_TRUE(sim.WaitForLogLineWith(" closed ", 10000));
    EXPECT_EQ(AskValue(where, 119, Reply(119, 1)), Hex(Reply(119, 1)));
    const std::vector<std::string> log = FinalLog(sim);
    EXPECT_EQ(LinesWith(log, leftover.logged).size(), 1U) << ::testing::PrintToString(log);
    EXPECT_EQ(LinesWith(log, "value request 119 -> 1").size(), leftover.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Leftover,
    ::testing::Combine(
        ::testing::Values(
            LeftoverCase{"UnreadReplies", Repeat(Request(119), 8), "unsent reply chunk(s) dropped", 9},
            LeftoverCase{"HugeLength", {0x1D, 0x28, 0x45, 0xFF, 0xFF},
                         "unfinished command dropped: 5 byte(s): 1D 28 45 FF FF", 1},
            LeftoverCase{"RequestWithoutSetting", {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06},
                         "unfinished command dropped: 6 byte(s): 1D 28 45 02 00 06", 1},
            LeftoverCase{"HalfRing", {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61},
                         "unfinished command dropped: 6 byte(s): 1B 28 41 03 00 61", 1},
            LeftoverCase{"HalfPrinterControl", {0x1B, 0x53, 0x1D},
                         "unfinished command dropped: 3 byte(s): 1B 53 1D", 1}),
        ::testing::Values(Line::Tcp, Line::Pty)),
    [](const ::testing::TestParamInfo<std::tuple<LeftoverCase, Line>> &param_info) {
        return std::string(std::get<0>(param_info.param).name) +
               (std::get<1>(param_info.param) == Line::Pty ? "Pty" : "Tcp");
    });

TEST(Connections, TheSettingModeOutlivesTheHost) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::string where = Where(sim.firstLine());
    {
        RawClient first(where);
        ASSERT_TRUE(first.Send(kModeEnter));
        EXPECT_EQ(ReadLike(first, {0x37, 0x20, 0x00}), "37 20 00");
    }
    RawClient second(where);
    ASSERT_TRUE(second.Send(Join({SetValue(120, 0x1234), Request(120)})));  // no mode-enter of its own
    EXPECT_EQ(ReadLike(second, Reply(120, 0x1234)), Hex(Reply(120, 0x1234)));
}

TEST(Connections, ASilentHostIsClosedAfterTheIdleTimeoutAndTheNextIsServed) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--idle-timeout", "1"});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::string where = Where(sim.firstLine());
    RawClient silent(where);
    ASSERT_TRUE(silent.ok()) << silent.error();
    RawClient next(where);  // waits in the backlog behind the silent one
    ASSERT_TRUE(next.Send(Request(121)));
    EXPECT_EQ(ReadLike(next, Reply(121, 2)), Hex(Reply(121, 2)));
    EXPECT_TRUE(silent.ClosedWithin(1000));
    const std::vector<std::string> log = FinalLog(sim);
    // The silent host's connection, the first, went for its silence.
    ASSERT_GE(log.size(), 2U);
    EXPECT_NE(log[1].find("closed after 1 s of silence (idle timeout)"), std::string::npos)
        << ::testing::PrintToString(log);
}

TEST(Connections, IdleTimeoutZeroKeepsASilentHost) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--idle-timeout", "0"});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    RawClient silent(Where(sim.firstLine()));
    ASSERT_TRUE(silent.ok()) << silent.error();
    EXPECT_FALSE(silent.ClosedWithin(2500));
    ASSERT_TRUE(silent.Send(Request(119)));
    EXPECT_EQ(ReadLike(silent, Reply(119, 1)), Hex(Reply(119, 1)));
}

TEST(Log, ARunOfUnrecognisedBytesIsOneLine) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    RawClient host(Where(sim.firstLine()));
    // 100 000 bytes in many writes, then a command, more garbage and a close.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(host.Send(Bytes(1000, 0x41)));
    }
    ASSERT_TRUE(host.Send(Request(119)));
    EXPECT_EQ(ReadLike(host, Reply(119, 1)), Hex(Reply(119, 1)));
    ASSERT_TRUE(host.Send({0x00, 0xFF}));
    host.Close();
    ASSERT_TRUE(sim.WaitForSettledLog(1, 10000)) << sim.errText();
    const std::vector<std::string> log = FinalLog(sim);
    const std::string where = Where(sim.firstLine());
    const std::vector<std::string> runs = LinesWith(log, ": unrecognised");
    EXPECT_EQ(runs, (std::vector<std::string>{where + ": unrecognised 100000 byte(s): 41 41 41 41 41 41 41 41 41 41 "
                                                      "41 41 41 41 41 41 ...",
                                              where + ": unrecognised 2 byte(s): 00 FF"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "stopped (SIGTERM); 100002 unrecognised byte(s)"), log.end());
}

// The log is written as it happens: a command's line is on stderr before its
// reply reaches the host.
TEST(Log, ACommandsLineIsOutBeforeItsReply) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::string where = Where(sim.firstLine());
    RawClient host(where);
    for (const uint8_t setting : {uint8_t{119}, uint8_t{122}, uint8_t{126}}) {
        const Bytes reply = Reply(setting, dorvel::sim::PrinterModel::DefaultValue(setting));
        ASSERT_TRUE(host.Send(Request(setting)));
        ASSERT_EQ(ReadLike(host, reply), Hex(reply));
        // Read with no wait: the line must be there already.
        const std::string line = where + ": value request " + std::to_string(setting) + " -> " +
                                 std::to_string(dorvel::sim::PrinterModel::DefaultValue(setting));
        EXPECT_TRUE(sim.WaitForLogLineWith(line, 0)) << sim.errText();
    }
}

// A log nobody reads for a while: serving goes on all the same; the lines
// beyond what the pipe and the simulator hold are dropped, and the log says
// how many, where they went missing and in all when it stops.
TEST(Log, AReaderThatFallsBehindLosesLinesNotService) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    const std::string where = Where(sim.firstLine());
    RawClient host(where);
    ASSERT_TRUE(host.ok()) << host.error();
    // 50 000 value requests, for settings 0, 1, ... 255, 0, ...: some 3 MB
    // of log, read only once the simulator stops.
    constexpr size_t kBatch = 500;
    constexpr size_t kRequests = 100 * kBatch;
    for (size_t first = 0; first < kRequests; first += kBatch) {
        Bytes requests;
        Bytes replies;
        for (size_t i = first; i < first + kBatch; ++i) {
            const uint8_t setting = static_cast<uint8_t>(i % 256);
            const Bytes request = Request(setting);
            const Bytes reply = Reply(setting, dorvel::sim::PrinterModel::DefaultValue(setting));
            requests.insert(requests.end(), request.begin(), request.end());
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        ASSERT_TRUE(host.Send(requests));
        ASSERT_EQ(Hex(host.Read(replies.size(), 10000)), Hex(replies)) << "requests from " << first;
    }
    const std::vector<std::string> log = FinalLog(sim);  // the host is still connected: no line about it closing

    // The connection's line, then the requests' lines in order, each run of
    // dropped ones replaced by a line that counts them, then the stop.
    ASSERT_GE(log.size(), 2U);
    EXPECT_EQ(log.front().rfind(where + ": connection from 127.0.0.1:", 0), 0U) << log.front();
    size_t next = 0;
    uint64_t dropped = 0;
    const std::string droppedText = " log line(s) dropped: the log's reader fell behind";
    for (size_t i = 1; i + 1 < log.size(); ++i) {
        const std::string &line = log[i];
        if (line.size() > droppedText.size() && line.compare(line.size() - droppedText.size(), droppedText.size(),
                                                             droppedText) == 0) {
            const uint64_t count = std::stoull(line);
            EXPECT_EQ(line, std::to_string(count) + droppedText);
            next += count;
            dropped += count;
            continue;
        }
        const uint8_t setting = static_cast<uint8_t>(next % 256);
        ASSERT_EQ(line, where + ": value request " + std::to_string(setting) + " -> " +
                            std::to_string(dorvel::sim::PrinterModel::DefaultValue(setting)))
            << "line " << i;
        ++next;
    }
    EXPECT_EQ(next, kRequests);
    EXPECT_GT(dropped, 0U);
    EXPECT_EQ(log.back(), "stopped (SIGTERM); 0 unrecognised byte(s); " + std::to_string(dropped) +
                              " log line(s) dropped");
}

// The command line: every usage error exits 2 with the program's name first.
struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string message;  // what stderr starts with
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitsTwoWithAMessage) {
    std::string err;
    std::string out;
    EXPECT_EQ(RunToEnd(DORVEL_SIM_PROGRAM, GetParam().arguments, &err, &out), 2) << err;
    EXPECT_EQ(err.rfind("dorvel-printer-sim: " + GetParam().message, 0), 0U) << err;
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Usage,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--port", "9100"}, "The following arguments were not expected: 9100 --port"},
        UsageCase{"OldFaultFlag", {"--garbled"}, "The following argument was not expected: --garbled"},
        UsageCase{"UnknownFault", {"--fault", "loud"},
                  "--fault: unknown fault \"loud\" (want one of no-reply, other-setting, garbled, ignore-writes)"},
        UsageCase{"PortTooLarge", {"--listen", "127.0.0.1:65536"},
                  "--listen \"127.0.0.1:65536\": want [ADDRESS:]PORT with a port from 0 to 65535"},
        UsageCase{"BareIpv6", {"--listen", "::1:9100"}, "--listen \"::1:9100\": put an IPv6 address in brackets"},
        UsageCase{"NoPrinters", {"--printers", "0"}, "--printers: want a number from 1 to 65535"},
        UsageCase{"FleetBeyondTheLastPort", {"--listen", "65535", "--printers", "2"},
                  "--printers 2 from port 65535 would go beyond port 65535"},
        UsageCase{"NegativeDelay", {"--reply-delay", "-1"},
                  "--reply-delay: want a number from 0 to 600000 (decimal or 0x hex), not \"-1\""},
        UsageCase{"FaultSettingTooLarge", {"--fault-setting", "0x100"}, "--fault-setting: want a number from 0 to 255"},
        UsageCase{"ClampTooLarge", {"--clamp-writes", "65536"}, "--clamp-writes: want a number from 0 to 65535"},
        UsageCase{"SetWithoutValue", {"--set", "119"}, "bad --set \"119\""},
        UsageCase{"SetValueTooLarge", {"--set", "119=65536"}, "bad --set \"119=65536\""},
        // Slots 0 to 7 or their settings 119 to 126: any other setting would
        // be stored where no buzzer read looks.
        UsageCase{"SetNoSlot", {"--set", "8=1"},
                  "bad --set \"8=1\": want SLOT=VALUE, a slot 0 to 7 (or its setting, 119 to 126) and a value 0 "
                  "to 65535 (decimal or 0x hex)\n"},
        UsageCase{"SetSettingBeforeTheBuzzer", {"--set", "118=1"}, "bad --set \"118=1\": want SLOT=VALUE"},
        UsageCase{"SetSettingAfterTheBuzzer", {"--set", "0x7F=1"}, "bad --set \"0x7F=1\": want SLOT=VALUE"},
        UsageCase{"PtyFleet", {"--pty", "--printers", "2"}, "--pty excludes --printers"},
        UsageCase{"NoThreads", {"--threads", "0"},
                  "--threads: want a number from 1 to 1024 (decimal or 0x hex), not \"0\"\n"},
        UsageCase{"PtyThreads", {"--pty", "--threads", "2"}, "--pty excludes --threads"}),
    [](const ::testing::TestParamInfo<UsageCase> &param_info) { return std::string(param_info.param.name); });

TEST(CommandLine, SetTakesASlotOrItsSetting) {
    // Slot 0 is setting 119 and slot 7 setting 126, as in dorvel; 120 is a
    // setting by its own number. The others keep their defaults.
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--set", "0=7", "--set", "7=0x20", "--set", "120=9"});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    RawClient host(Where(sim.firstLine()));
    ASSERT_TRUE(host.Send(Join({Request(119), Request(120), Request(121), Request(126), Request(0), Request(7)})));
    const Bytes expected =
        Join({Reply(119, 7), Reply(120, 9), Reply(121, 2), Reply(126, 32), Reply(0, 0), Reply(7, 0)});
    EXPECT_EQ(ReadLike(host, expected), Hex(expected));
}

TEST(CommandLine, PrintsItsVersion) {
    std::string err;
    std::string out;
    EXPECT_EQ(RunToEnd(DORVEL_SIM_PROGRAM, {"--version"}, &err, &out), 0) << err;
    EXPECT_EQ(out, std::string("dorvel-printer-sim ") + DORVEL_PROJECT_VERSION + "\n");
}

TEST(CommandLine, NumbersAreDecimalOrHexAndFaultsAndListenTakeEffect) {
    // 010 is ten, not eight; 0x20 is 32; the clamp and the delay in hex too.
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--listen", "127.0.0.1:0", "--set", "119=010", "--set", "0x7E=0x20",
                                        "--clamp-writes", "0x64", "--fault", "garbled", "--fault-setting", "125",
                                        "--reply-delay", "0x0"});
    ASSERT_TRUE(sim.ok()) << sim.firstLine();
    RawClient host(Where(sim.firstLine()));
    ASSERT_TRUE(host.Send(Join({Request(119), Request(126), kModeEnter, SetValue(120, 500), Request(120), Request(125)})));
    Bytes garbled = Reply(125, 4);
    garbled.back() = 0x0D;
    const Bytes expected = Join({Reply(119, 10), Reply(126, 32), {0x37, 0x20, 0x00}, Reply(120, 100), garbled});
    EXPECT_EQ(ReadLike(host, expected), Hex(expected));
}

}  // namespace
