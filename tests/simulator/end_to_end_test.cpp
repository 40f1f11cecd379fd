// The library, loaded at run time as a host loads it, against the simulated
// printer: in-process, over TCP on loopback and over a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dorvel_sim/in_process_port.h"
#include "test_host.h"

#ifndef DORVEL_LIBRARY_FILE
#error "DORVEL_LIBRARY_FILE must name libDorvel.so"
#endif
#ifndef DORVEL_SIM_PROGRAM
#error "DORVEL_SIM_PROGRAM must name dorvel-printer-sim"
#endif

namespace {

using dorvel::sim::Faults;
using dorvel::sim::InProcessPort;
using dorvel::sim::PrinterModel;
using dorvel::testhost::DorvelLibrary;
using dorvel::testhost::SimProcess;
using dorvel::testhost::StreamPort;

const std::string kPrinterControl20 = "printer-control 20 (standard mode, reset layout and font)";
// The steps are n * 100 / 8 with the fraction dropped, for n from 0 to the eight values of a full
// read: 1 gives 12 (from 12.5), 3 gives 37 and 8 gives 100.
const std::vector<int> kReadProgress = {0, 12, 25, 37, 50, 62, 75, 87, 100};

// Loads the library on the first call and hands the same instance to later tests and threads; C++
// makes the initialisation of a local static thread-safe. A failed load shows through ok(), which
// has to be asserted before a library function is used.
DorvelLibrary &Library() {
    static DorvelLibrary library(DORVEL_LIBRARY_FILE);
    return library;
}

// user is the address of one Printer's progress_, as given to RegisterCallback. The push takes no
// lock, so one vector must not be filled by two threads at once.
void DORVEL_CALL RecordProgress(int32_t percent, void *user) {
    static_cast<std::vector<int> *>(user)->push_back(percent);
}

enum class Transport { InProcess, Tcp, Pty };

std::string Name(Transport transport) {
    switch (transport) {
    case Transport::InProcess:
        return "InProcess";
    case Transport::Tcp:
        return "Tcp";
    case Transport::Pty:
        return "Pty";
    }
    return "?";
}

// One simulated printer on one transport, with an engine bound to it.
class Printer {
public:
    // Sets up the port, then binds the engine to its api_. Initial values go straight into model_
    // in-process and onto the command line otherwise; options and firstByteMs have no effect
    // in-process. A failure here does not throw: it leaves a text in error_ and engine_ null, so a
    // test checks that error() is empty before it sends a command.
    Printer(Transport transport, const std::map<uint8_t, uint16_t> &values,
            const std::vector<std::string> &options = {}, int firstByteMs = 250)
        : transport_(transport) {
        if (transport == Transport::InProcess) {
            for (const auto &entry : values) {
                model_.SetValue(entry.first, entry.second);
            }
            inProcess_ = std::make_unique<InProcessPort>(model_);
            api_ = inProcess_->api();
        } else {
            std::vector<std::string> arguments = options;
            if (transport == Transport::Pty) {
                arguments.push_back("--pty");
            }
            for (const auto &entry : values) {
                arguments.push_back("--set");
                // An entry becomes two arguments, so {119, 500} is passed as --set followed by
                // 119=500.
                arguments.push_back(std::to_string(entry.first) + "=" + std::to_string(entry.second));
            }
            sim_ = std::make_unique<SimProcess>(DORVEL_SIM_PROGRAM, arguments);
            if (!sim_->ok()) {
                error_ = "simulator did not start: " + sim_->firstLine();
                return;
            }
            stream_ = std::make_unique<StreamPort>(
                transport == Transport::Tcp ? StreamPort::Kind::Tcp : StreamPort::Kind::Pty, sim_->Where(),
                firstByteMs);
            if (!stream_->ok()) {
                error_ = stream_->error();
                return;
            }
            api_ = stream_->api();
        }
        engine_ = Library().Initialize(api_);
        if (engine_ == nullptr) {
            error_ = "Initialize gave null";
            return;
        }
        // The engine is handed the address of progress_, so a Printer must stay where it was
        // built. Its unique_ptr members already rule out copying, and the declared destructor
        // keeps the compiler from adding a move.
        Library().RegisterCallback(engine_, &RecordProgress, &progress_);
    }

    // The body runs before the members are destroyed, so the engine is finalized while its port
    // still exists. engine_ is null when the constructor gave up early.
    ~Printer() {
        if (engine_ != nullptr) {
            Library().Finalize(&engine_);
        }
    }

    const std::string &error() const { return error_; }
    PrinterModel &model() { return model_; }
    InProcessPort *inProcess() { return inProcess_.get(); }
    // Hands over the percentages gathered so far and leaves progress_ empty, so a test that runs
    // several operations can check the progress of each separately.
    std::vector<int> TakeProgress() {
        std::vector<int> progress;
        progress.swap(progress_);
        return progress;
    }

    int32_t Ring(uint8_t first, uint8_t second) {
        const BuzzerRingParam ring = {first, second};
        return Library().TestBuzzerRing(engine_, &ring);
    }
    int32_t Write(const BuzzerSetting &setting) { return Library().SetBuzzerSetting(engine_, &setting); }
    int32_t Read(BuzzerSetting &setting) { return Library().GetBuzzerSetting(engine_, &setting); }

    // The commands the printer understood. The host closes its side; once a
    // simulator process has logged the close (within 10 s), it has logged
    // every command it read, those it did not answer included, and it is
    // stopped.
    std::vector<std::string> Log() {
        // In-process the model is at hand, so its log is read directly and the engine stays
        // usable. On the other transports the call ends the session: the port is gone afterwards,
        // so Log() has to be the last thing a test asks of the printer.
        if (transport_ == Transport::InProcess) {
            return model_.Log();
        }
        // Engine first, port second: the engine was initialised with a pointer obtained from
        // stream_, and dropping stream_ is what closes the host's side, which the wait below
        // depends on.
        Library().Finalize(&engine_);
        stream_.reset();
        EXPECT_TRUE(sim_->WaitForSettledLog(1, 10000)) << sim_->errText();
        EXPECT_EQ(sim_->Stop(), 0);
        // The commands, without the printer's name and the lines about
        // connections and the stop.
        const std::string name = sim_->Where() + ": ";
        std::vector<std::string> lines;
        for (const std::string &line : sim_->LogLines()) {
            // The prefix test has to come first: compare throws when its start lies past the end
            // of the string, and a matching prefix proves the line is long enough. 11 and 9 are
            // the lengths of "connection " and "terminal " with their space.
            if (line.compare(0, name.size(), name) == 0 && line.compare(name.size(), 11, "connection ") != 0 &&
                line.compare(name.size(), 9, "terminal ") != 0) {
                lines.push_back(line.substr(name.size()));
            }
        }
        return lines;
    }

private:
    Transport transport_;
    // Declared before inProcess_, which is built on this model, so that it is destroyed after the
    // port. On Tcp and Pty the printer lives in the child process and this model is not connected
    // to it.
    PrinterModel model_;
    std::unique_ptr<InProcessPort> inProcess_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<StreamPort> stream_;
    PortApi *api_ = nullptr;
    DorvelHandle engine_ = nullptr;
    std::vector<int> progress_;
    std::string error_;
};

// Bit i of flags selects Value[i], which is the printer's setting 119 + i: 0x81 has bits 0 and 7
// set and so picks 119 and 126. Missing values stay 0, and values past the eighth are ignored.
BuzzerSetting Setting(std::vector<uint16_t> values, uint8_t flags) {
    BuzzerSetting setting{};
    for (size_t i = 0; i < 8 && i < values.size(); ++i) {
        setting.Value[i] = values[i];
    }
    setting.Flags = flags;
    return setting;
}

std::vector<uint16_t> ValuesOf(const BuzzerSetting &setting) {
    return std::vector<uint16_t>(setting.Value, setting.Value + 8);
}

void PrintTo(Transport transport, std::ostream *os) { *os << Name(transport); }

class EndToEnd : public ::testing::TestWithParam<Transport> {
protected:
    // A fatal failure in SetUp skips the test body, so the tests of this suite need no check of
    // their own that the library loaded.
    void SetUp() override { ASSERT_TRUE(Library().ok()) << Library().error(); }
};

TEST_P(EndToEnd, RingReachesThePrinter) {
    Printer printer(GetParam(), {});
    ASSERT_EQ(printer.error(), "");
    EXPECT_EQ(printer.Ring(0x05, 0xFA), RESULT_OK);
    EXPECT_EQ(printer.TakeProgress(), (std::vector<int>{10, 30, 50, 70, 90, 100}));
    EXPECT_EQ(printer.Log(), (std::vector<std::string>{kPrinterControl20, "ring 05 FA", kPrinterControl20}));
}

TEST_P(EndToEnd, ReadShowsTheInitialValues) {
    // Only 119 and 126 are preset, so positions 1 to 6 of the result show the printer's own
    // initial values for 120 to 125. 65535 is the largest value a uint16_t holds.
    Printer printer(GetParam(), {{119, 500}, {126, 65535}});
    ASSERT_EQ(printer.error(), "");
    BuzzerSetting setting = Setting({}, 0xFF);
    EXPECT_EQ(printer.Read(setting), RESULT_OK);
    EXPECT_EQ(ValuesOf(setting), (std::vector<uint16_t>{500, 3, 2, 5, 1, 0, 4, 65535}));
    EXPECT_EQ(printer.TakeProgress(), kReadProgress);
}

TEST_P(EndToEnd, ReadShowsTheWrittenValues) {
    Printer printer(GetParam(), {});
    ASSERT_EQ(printer.error(), "");
    const std::vector<uint16_t> written = {0, 1, 9, 10, 99, 1000, 12345, 65535};
    EXPECT_EQ(printer.Write(Setting(written, 0xFF)), RESULT_OK);
    EXPECT_EQ(printer.TakeProgress(), (std::vector<int>{10, 30, 80, 100}));
    BuzzerSetting read = Setting({}, 0xFF);
    EXPECT_EQ(printer.Read(read), RESULT_OK);
    EXPECT_EQ(ValuesOf(read), written);

    // Only the flagged values change.
    EXPECT_EQ(printer.Write(Setting({7, 7, 7, 7, 7, 7, 7, 8}, 0x81)), RESULT_OK);
    read = Setting({}, 0xFF);
    EXPECT_EQ(printer.Read(read), RESULT_OK);
    EXPECT_EQ(ValuesOf(read), (std::vector<uint16_t>{7, 1, 9, 10, 99, 1000, 12345, 8}));

    const std::vector<std::string> log = printer.Log();
    // A write logs four lines (printer-control, mode-enter, set-values, mode-exit) for eight
    // values as for two, and a read logs one request per flagged value. The second write thus
    // starts at index 12 and its set-values line is at 14. ASSERT stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(log.size(), 4U + 8U + 4U + 8U);
    EXPECT_EQ(log[0], kPrinterControl20);
    EXPECT_EQ(log[1], "mode-enter (setting mode)");
    EXPECT_EQ(log[2], "set-values 119=0 120=1 121=9 122=10 123=99 124=1000 125=12345 126=65535");
    EXPECT_EQ(log[3], "mode-exit (normal mode)");
    EXPECT_EQ(log[4], "value request 119 -> 0");
    EXPECT_EQ(log[14], "set-values 119=7 126=8");
}

TEST_P(EndToEnd, ReadSendsARequestForEachFlaggedValueOnly) {
    Printer printer(GetParam(), {{120, 44}});
    ASSERT_EQ(printer.error(), "");
    // 0x42 has bits 1 and 6 set, which selects 120 and 125. The 11s mark the six positions that a
    // read must leave as they were.
    BuzzerSetting setting = Setting({11, 11, 11, 11, 11, 11, 11, 11}, 0x42);
    EXPECT_EQ(printer.Read(setting), RESULT_OK);
    EXPECT_EQ(ValuesOf(setting), (std::vector<uint16_t>{11, 44, 11, 11, 11, 11, 4, 11}));
    EXPECT_EQ(printer.Log(), (std::vector<std::string>{"value request 120 -> 44", "value request 125 -> 4"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, EndToEnd,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Pty),
                         [](const ::testing::TestParamInfo<Transport> &param_info) { return Name(param_info.param); });

// --- faults, in-process --------------------------------------------------------------

enum class Operation { Ring, Write, Read };

struct FaultCase {
    const char *name;
    void (*set)(Faults &);
    Operation operation;
    int32_t result;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class InProcessFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InProcessFault, GivesTheLibrarysResult) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    Printer printer(Transport::InProcess, {});
    ASSERT_EQ(printer.error(), "");
    Faults faults;
    GetParam().set(faults);
    printer.model().SetFaults(faults);
    BuzzerSetting setting = Setting({100}, 0x01);
    int32_t result = 0;
    switch (GetParam().operation) {
    case Operation::Ring:
        result = printer.Ring(1, 2);
        break;
    case Operation::Write:
        result = printer.Write(setting);
        break;
    case Operation::Read:
        result = printer.Read(setting);
        break;
    }
    EXPECT_EQ(result, GetParam().result);
}

// The same fault can give different results by operation: a garbled reply is RESULT_BAD_REPLY to a
// read but RESULT_COMMUNICATION_ERROR to a write. The two delays sit on either side of the limit:
// 16 receive calls of 100 ms cover 1600 ms, so a reply due at 1600 still arrives and one due at
// 1700 does not. That time is counted by the port, not slept.
INSTANTIATE_TEST_SUITE_P(
    Faults, InProcessFault,
    ::testing::Values(
        FaultCase{"NoReplyRead", [](Faults &f) { f.noReply = true; }, Operation::Read, RESULT_NO_REPLY},
        FaultCase{"NoReplyWrite", [](Faults &f) { f.noReply = true; }, Operation::Write, RESULT_NO_REPLY},
        FaultCase{"SplitAckWrite", [](Faults &f) { f.splitReplyAt = 1; }, Operation::Write,
                  RESULT_COMMUNICATION_ERROR},
        FaultCase{"SplitReplyRead", [](Faults &f) { f.splitReplyAt = 4; }, Operation::Read, RESULT_BAD_REPLY},
        FaultCase{"OtherSettingRead", [](Faults &f) { f.replyOtherSetting = true; }, Operation::Read,
                  RESULT_COMMUNICATION_ERROR},
        FaultCase{"GarbledRead", [](Faults &f) { f.garbledReply = true; }, Operation::Read, RESULT_BAD_REPLY},
        FaultCase{"GarbledAckWrite", [](Faults &f) { f.garbledReply = true; }, Operation::Write,
                  RESULT_COMMUNICATION_ERROR},
        FaultCase{"UnusableRing", [](Faults &f) { f.unusableAfterCalls = 1; }, Operation::Ring, RESULT_FAILURE},
        FaultCase{"DelayWithinTheReceiveCallsRead", [](Faults &f) { f.replyDelayMs = 1600; }, Operation::Read,
                  RESULT_OK},
        FaultCase{"DelayBeyondTheReceiveCallsRead", [](Faults &f) { f.replyDelayMs = 1700; }, Operation::Read,
                  RESULT_NO_REPLY},
        FaultCase{"PartialWritesRing", [](Faults &f) { f.maxWriteBytes = 2; }, Operation::Ring, RESULT_OK}),
    [](const ::testing::TestParamInfo<FaultCase> &param_info) { return std::string(param_info.param.name); });

TEST(InProcessFaults, PartialWritesStillDeliverEveryCommand) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    Printer printer(Transport::InProcess, {});
    Faults faults;
    faults.maxWriteBytes = 4;
    printer.model().SetFaults(faults);
    EXPECT_EQ(printer.Write(Setting({321, 654}, 0x03)), RESULT_OK);
    BuzzerSetting read = Setting({}, 0x03);
    EXPECT_EQ(printer.Read(read), RESULT_OK);
    EXPECT_EQ(read.Value[0], 321);
    EXPECT_EQ(read.Value[1], 654);
    // 11 + 8 + 12 + 9 bytes written 4 at a time, then two requests of 7.
    EXPECT_EQ(printer.inProcess()->SendCalls(), 3U + 2U + 3U + 3U + 2U + 2U);
    EXPECT_EQ(printer.model().UnrecognisedBytes(), 0U);
}

TEST(InProcessFaults, BusyPortIsRetriedByTheLibrary) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    Printer printer(Transport::InProcess, {});
    Faults faults;
    faults.busySends = 1;  // one real 500 ms pause of the library
    printer.model().SetFaults(faults);
    EXPECT_EQ(printer.Ring(3, 4), RESULT_OK);
    // A ring is three commands; the send refused as busy is counted too, which makes four.
    EXPECT_EQ(printer.inProcess()->SendCalls(), 4U);
    EXPECT_EQ(printer.model().Rings(), std::vector<dorvel::sim::Ring>{(dorvel::sim::Ring{3, 4})});
}

TEST(InProcessFaults, WriteThatFailsAfterModeEnterLeavesThePrinterInSettingMode) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    Printer printer(Transport::InProcess, {});
    Faults faults;
    faults.unusableAfterCalls = 5;  // BeforeSend+Send twice, then the mode-enter reply
    printer.model().SetFaults(faults);
    EXPECT_EQ(printer.Write(Setting({9}, 0x01)), RESULT_FAILURE);
    // The port gives out before a mode-exit can be sent, so the printer keeps the mode it had
    // entered, and 119 still has its initial 1 because set-values never arrived.
    EXPECT_EQ(printer.model().mode(), dorvel::sim::Mode::Setting);
    EXPECT_EQ(printer.model().Value(119), 1);
}

// --- several engines at once, each with its own in-process printer -----------------

TEST(InProcessThreads, SeveralEnginesRunInParallel) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    // The printers are built and checked before a thread exists: an ASSERT that returned later
    // would destroy joinable threads and end the program. unique_ptr keeps each Printer at a fixed
    // address while the vector grows.
    std::vector<std::unique_ptr<Printer>> printers;
    for (int t = 0; t < kThreads; ++t) {
        printers.push_back(std::make_unique<Printer>(Transport::InProcess, std::map<uint8_t, uint16_t>{}));
        ASSERT_EQ(printers.back()->error(), "");
    }
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads start; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            Printer &printer = *printers[static_cast<size_t>(t)];
            for (int round = 0; round < kRounds; ++round) {
                std::vector<uint16_t> values;
                for (int i = 0; i < 8; ++i) {
                    // No two threads, rounds or positions share a number: thread 2, round 3, i 4
                    // gives 2034. Round and position add at most 397, less than the 1000 between
                    // threads, and the largest number, 7397, fits a uint16_t.
                    values.push_back(static_cast<uint16_t>(t * 1000 + round * 10 + i));
                }
                BuzzerSetting read = Setting({}, 0xFF);
                const int32_t wrote = printer.Write(Setting(values, 0xFF));
                const int32_t got = printer.Read(read);
                if (wrote != RESULT_OK || got != RESULT_OK || ValuesOf(read) != values) {
                    std::lock_guard<std::mutex> lock(failuresMutex);
                    failures.push_back("thread " + std::to_string(t) + " round " + std::to_string(round));
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<std::string>{});
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(printers[static_cast<size_t>(t)]->model().Value(126), t * 1000 + (kRounds - 1) * 10 + 7);
    }
}

// --- the program's own faults and options, over TCP ------------------------------

struct ProgramFaultCase {
    const char *name;
    std::vector<std::string> options;
    Operation operation;
    int32_t result;
    // Passed to StreamPort as the wait of one receive call; with the library's 16 receive calls it
    // bounds the wait for a reply: 20 gives 320 ms, 250 gives 4 s.
    int firstByteMs;
};

void PrintTo(const ProgramFaultCase &c, std::ostream *os) { *os << c.name; }

class ProgramFault : public ::testing::TestWithParam<ProgramFaultCase> {};

TEST_P(ProgramFault, GivesTheLibrarysResultOverTcp) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    Printer printer(Transport::Tcp, {}, GetParam().options, GetParam().firstByteMs);
    ASSERT_EQ(printer.error(), "");
    BuzzerSetting setting = Setting({100, 200}, 0x03);
    // Everything but Write runs as a read, so a row with Operation::Ring would need a branch of
    // its own here.
    const int32_t result = GetParam().operation == Operation::Write ? printer.Write(setting) : printer.Read(setting);
    EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ProgramFault,
    ::testing::Values(
        ProgramFaultCase{"NoReply", {"--fault", "no-reply"}, Operation::Read, RESULT_NO_REPLY, 20},
        ProgramFaultCase{"SplitAck", {"--split-reply", "1"}, Operation::Write, RESULT_COMMUNICATION_ERROR, 250},
        ProgramFaultCase{"OtherSetting", {"--fault", "other-setting"}, Operation::Read, RESULT_COMMUNICATION_ERROR, 250},
        ProgramFaultCase{"Garbled", {"--fault", "garbled"}, Operation::Read, RESULT_BAD_REPLY, 250},
        ProgramFaultCase{"ShortDelay", {"--reply-delay", "100"}, Operation::Read, RESULT_OK, 250},
        // 16 receive calls of 20 ms against a reply 5 s late: far apart even
        // on a loaded machine, and the test does not wait the delay out.
        ProgramFaultCase{"LongDelay", {"--reply-delay", "5000"}, Operation::Read, RESULT_NO_REPLY, 20},
        ProgramFaultCase{"DropAfterFirstRead", {"--drop-after", "1"}, Operation::Read, RESULT_PORT_ERROR, 250}),
    [](const ::testing::TestParamInfo<ProgramFaultCase> &param_info) { return std::string(param_info.param.name); });

// The values live in the simulator process, so they survive a change of host. The first inner
// block ends its engine and port before the second one connects, and in both Finalize comes before
// the port's destruction.
TEST(Program, ServesOneHostAfterAnotherAndKeepsItsValues) {
    ASSERT_TRUE(Library().ok()) << Library().error();
    for (const bool pty : {false, true}) {
        SimProcess sim(DORVEL_SIM_PROGRAM, pty ? std::vector<std::string>{"--pty"} : std::vector<std::string>{});
        ASSERT_TRUE(sim.ok()) << sim.firstLine();
        const StreamPort::Kind kind = pty ? StreamPort::Kind::Pty : StreamPort::Kind::Tcp;
        {
            StreamPort port(kind, sim.Where());
            ASSERT_TRUE(port.ok()) << port.error();
            DorvelHandle engine = Library().Initialize(port.api());
            const BuzzerSetting written = Setting({4321}, 0x01);
            EXPECT_EQ(Library().SetBuzzerSetting(engine, &written), RESULT_OK);
            Library().Finalize(&engine);
        }
        {
            StreamPort port(kind, sim.Where());
            ASSERT_TRUE(port.ok()) << port.error();
            DorvelHandle engine = Library().Initialize(port.api());
            BuzzerSetting read = Setting({}, 0x03);
            EXPECT_EQ(Library().GetBuzzerSetting(engine, &read), RESULT_OK);
            EXPECT_EQ(read.Value[0], 4321) << (pty ? "pty" : "tcp");
            EXPECT_EQ(read.Value[1], 3);
            Library().Finalize(&engine);
        }
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST(Program, RejectsABadInitialValue) {
    // In order: no equals sign, a setting number above the uint8_t limit of 255, a value above
    // 65535, a setting that is not a number, and trailing text after the digits. Each must end the
    // program with status 2 and a message.
    for (const std::string bad : {"119", "256=1", "119=65536", "x=1", "119=1x"}) {
        std::string err;
        EXPECT_EQ(dorvel::testhost::RunToEnd(DORVEL_SIM_PROGRAM, {"--set", bad}, &err), 2) << bad;
        EXPECT_NE(err.find("bad --set"), std::string::npos) << err;
    }
}

TEST(Program, StopsCleanlyOnSigint) {
    SimProcess sim(DORVEL_SIM_PROGRAM, {"--pty"});
    ASSERT_TRUE(sim.ok());
    // The counts are the lengths of the expected prefixes, 9 here and 23 below; what follows them,
    // a terminal or port number, can differ from run to run.
    EXPECT_EQ(sim.Where().compare(0, 9, "/dev/pts/"), 0) << sim.firstLine();
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    EXPECT_NE(sim.errText().find("stopped (SIGINT)"), std::string::npos) << sim.errText();
    SimProcess tcp(DORVEL_SIM_PROGRAM, {"--listen", "0"});
    ASSERT_TRUE(tcp.ok());
    EXPECT_EQ(tcp.firstLine().compare(0, 23, "listening on 127.0.0.1:"), 0) << tcp.firstLine();
    EXPECT_EQ(tcp.Stop(SIGTERM), 0);
    EXPECT_NE(tcp.errText().find("stopped (SIGTERM)"), std::string::npos) << tcp.errText();
}

}  // namespace
