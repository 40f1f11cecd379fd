// The trace callback, closing a simulator port (its state saved), the codes'
// names and the per-thread last error.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "port_test_support.h"

namespace dorvel_port_test {
namespace {

// One call of the trace callback. The bytes are copied, so an entry does not depend on the
// callback's pointer after the call.
struct TraceEntry {
    int32_t direction;
    std::vector<uint8_t> bytes;
    uint32_t status;
    double elapsedMs;
};

// What Record writes to. The test sets thread to its own id before it opens the port; otherThread
// stays true once a call has come from elsewhere.
struct TraceLog {
    std::vector<TraceEntry> entries;
    std::thread::id thread;
    bool otherThread = false;
};

// Matches the callback type of DorvelPortOptions; user is the trace_user pointer, here the test's
// TraceLog, which must outlive the port.
void Record(void *user, int32_t direction, const uint8_t *bytes, uint32_t count, uint32_t status, double elapsed) {
    TraceLog &log = *static_cast<TraceLog *>(user);
    log.otherThread = log.otherThread || std::this_thread::get_id() != log.thread;
    log.entries.push_back({direction, std::vector<uint8_t>(bytes, bytes + count), status, elapsed});
}

TEST(PortTrace, EverySendAndReceiveReachesTheCallbackWithItsBytesStatusAndTime) {
    ScratchDir dir;
    // Setting 119 is slot 0 of BuzzerSetting, and slot n is setting 119 + n.
    WriteFile(dir.File("state"), "119 7\n");
    TraceLog log;
    log.thread = std::this_thread::get_id();
    DorvelPortOptions options;
    // Fills in the size and the defaults first; the trace fields set before this call would be
    // lost.
    dorvel_port_options_init(&options);
    options.trace = Record;
    options.trace_user = &log;
    DorvelPort *port = nullptr;
    ASSERT_EQ(dorvel_port_open(("sim:" + dir.File("state")).c_str(), &options, &port), DORVEL_PORT_OK);
    const PortApi *api = dorvel_port_api(port);

    // Straight through the table: one send, one receive.
    const std::vector<uint8_t> request = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, 0x77};
    uint32_t written = 0;
    ASSERT_EQ(api->Send(request.data(), static_cast<uint32_t>(request.size()), &written, -1), 0U);
    uint8_t buffer[64];
    uint32_t received = 0;
    const uint32_t status = api->Receive(buffer, sizeof buffer, &received, -1);
    ASSERT_EQ(log.entries.size(), 2U);
    EXPECT_EQ(log.entries[0].direction, DORVEL_PORT_TRACE_SEND);
    EXPECT_EQ(log.entries[0].bytes, request);
    EXPECT_EQ(log.entries[0].status, 0U);
    EXPECT_EQ(log.entries[1].direction, DORVEL_PORT_TRACE_RECEIVE);
    // The trace must carry just the bytes received, not the whole 64-byte buffer.
    EXPECT_EQ(log.entries[1].bytes, std::vector<uint8_t>(buffer, buffer + received));
    EXPECT_EQ(log.entries[1].status, status);
    EXPECT_GE(log.entries[0].elapsedMs, 0.0);
    // Times are compared from one entry to the next, so they have to count from a common start and
    // not from the start of each call.
    EXPECT_GE(log.entries[1].elapsedMs, log.entries[0].elapsedMs);

    // Through the library: its sends and receives, in turn, and no other call.
    log.entries.clear();
    DorvelHandle engine = Initialize(api);
    BuzzerSetting setting{};
    // Bit n of Flags selects slot n, so 0x01 asks for slot 0 alone.
    setting.Flags = 0x01;
    ASSERT_EQ(GetBuzzerSetting(engine, &setting), RESULT_OK);
    EXPECT_EQ(setting.Value[0], 7);
    // The engine was given the port's function table, so it is finalized before the port is
    // closed.
    Finalize(&engine);
    ASSERT_GE(log.entries.size(), 2U);
    EXPECT_EQ(log.entries.front().direction, DORVEL_PORT_TRACE_SEND);
    EXPECT_EQ(log.entries.back().direction, DORVEL_PORT_TRACE_RECEIVE);
    size_t sends = 0;
    for (size_t i = 1; i < log.entries.size(); ++i) {
        EXPECT_GE(log.entries[i].elapsedMs, log.entries[i - 1].elapsedMs);
    }
    for (const TraceEntry &entry : log.entries) {
        sends += entry.direction == DORVEL_PORT_TRACE_SEND ? 1 : 0;
        // A receive may also report 0x80000003, nothing yet, before the reply comes; any other
        // status is a failure here.
        EXPECT_TRUE(entry.status == 0U || entry.status == 0x80000003U) << entry.status;
    }
    EXPECT_GE(sends, 1U);
    EXPECT_FALSE(log.otherThread);
    EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
}

// Follows one state file through a read, a write and a second read, to show when the file is
// rewritten and when it is left alone.
TEST(PortClose, SavesTheSimulatorsValuesOnlyWhenOneChanged) {
    ScratchDir dir;
    const std::string state = dir.File("state");
    const std::string uri = "sim:" + state;
    WriteFile(state, "# mine\n119 1\n");
    BuzzerSetting setting{};
    // 0xFF reads all eight slots, though the file names just one of them.
    ASSERT_EQ(ReadThrough(uri, 0xFF, setting), RESULT_OK);
    EXPECT_EQ(ReadFile(state), "# mine\n119 1\n");  // read only: left as it was

    DorvelPort *port = nullptr;
    ASSERT_EQ(dorvel_port_open(uri.c_str(), nullptr, &port), DORVEL_PORT_OK);
    DorvelHandle engine = Initialize(dorvel_port_api(port));
    BuzzerSetting write{};
    write.Value[0] = 9;
    // Slot 7 is setting 126, and 0x1234 is 4660 in the decimal text of the state file.
    write.Value[7] = 0x1234;
    // Bits 0 and 7: only slots 0 and 7 are written.
    write.Flags = 0x81;
    ASSERT_EQ(SetBuzzerSetting(engine, &write), RESULT_OK);
    Finalize(&engine);
    EXPECT_EQ(ReadFile(state), "# mine\n119 1\n");  // saved at close, not before
    EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
    const std::string saved = ReadFile(state);
    // The newline on both sides makes this a match of a whole line. The file's opening comment
    // line guarantees a newline before the first setting.
    EXPECT_NE(saved.find("\n119 9\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n126 4660\n"), std::string::npos) << saved;
    // Opens the saved file again, so the text must also parse back to the values written.
    ASSERT_EQ(ReadThrough(uri, 0x81, setting), RESULT_OK);
    EXPECT_EQ(setting.Value[0], 9);
    EXPECT_EQ(setting.Value[7], 0x1234);
}

// Ports opened, used and closed on many threads at once: each thread's
// engine reaches its own simulator, whichever slots the ports take.
TEST(PortThreads, PortsOpenUseAndCloseOnManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 15;
    ScratchDir dir;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable t is captured by value because it changes while the threads run; dir
        // and failures are references and outlive the threads, which are joined below.
        threads.emplace_back([t, &dir, &failures]() {
            const std::string uri = "sim:" + dir.File("state" + std::to_string(t));
            for (int round = 0; round < kRounds; ++round) {
                DorvelPort *port = nullptr;
                if (dorvel_port_open(uri.c_str(), nullptr, &port) != DORVEL_PORT_OK) {
                    ++failures[static_cast<size_t>(t)];
                    continue;
                }
                DorvelHandle engine = Initialize(dorvel_port_api(port));
                BuzzerSetting setting{};
                // Differs for each thread and round: thread 3 in round 14 writes 314. A value that
                // reached another thread's simulator would therefore show.
                setting.Value[2] = static_cast<uint16_t>(t * 100 + round);
                setting.Flags = 0x04;
                if (SetBuzzerSetting(engine, &setting) != RESULT_OK) {
                    ++failures[static_cast<size_t>(t)];
                }
                BuzzerSetting read{};
                read.Flags = 0x04;
                // Reads back through the same engine, to catch a port whose calls were routed to
                // another one's simulator.
                if (GetBuzzerSetting(engine, &read) != RESULT_OK || read.Value[2] != setting.Value[2]) {
                    ++failures[static_cast<size_t>(t)];
                }
                Finalize(&engine);
                if (dorvel_port_close(port) != DORVEL_PORT_OK) {
                    ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    // The counters and the state files are looked at only after every thread has ended.
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << t;
        const std::string saved = ReadFile(dir.File("state" + std::to_string(t)));
        // Slot 2 is setting 121, and the last round's value must have been saved: thread 7 leaves
        // "121 714".
        EXPECT_NE(saved.find("\n121 " + std::to_string(t * 100 + kRounds - 1) + "\n"), std::string::npos) << saved;
    }
}

// The last three rows are numbers that are no code, on both sides of zero, and must still yield a
// name.
TEST(PortCodes, EachCodeHasItsName) {
    const std::vector<std::pair<int32_t, std::string>> names = {
        {DORVEL_PORT_OK, "DORVEL_PORT_OK"},
        {DORVEL_PORT_ERR_ARGUMENT, "DORVEL_PORT_ERR_ARGUMENT"},
        {DORVEL_PORT_ERR_NOT_FOUND, "DORVEL_PORT_ERR_NOT_FOUND"},
        {DORVEL_PORT_ERR_BUSY, "DORVEL_PORT_ERR_BUSY"},
        {DORVEL_PORT_ERR_REFUSED, "DORVEL_PORT_ERR_REFUSED"},
        {DORVEL_PORT_ERR_TIMEOUT, "DORVEL_PORT_ERR_TIMEOUT"},
        {DORVEL_PORT_ERR_PERMISSION, "DORVEL_PORT_ERR_PERMISSION"},
        {DORVEL_PORT_ERR_STATE, "DORVEL_PORT_ERR_STATE"},
        {DORVEL_PORT_ERR_MEMORY, "DORVEL_PORT_ERR_MEMORY"},
        {DORVEL_PORT_ERR_LIMIT, "DORVEL_PORT_ERR_LIMIT"},
        {DORVEL_PORT_ERR_IO, "DORVEL_PORT_ERR_IO"},
        {-11, "DORVEL_PORT_ERR_UNKNOWN"},
        {1, "DORVEL_PORT_ERR_UNKNOWN"},
        {INT32_MIN, "DORVEL_PORT_ERR_UNKNOWN"},
    };
    for (const auto &name : names) {
        // The second operand is a std::string, so the text is compared and not the pointer.
        EXPECT_EQ(dorvel_port_code_name(name.first), name.second) << name.first;
    }
    EXPECT_STREQ(dorvel_port_version(), DORVEL_VERSION);
}

TEST(PortCodes, TheLastErrorIsTheCallingThreadsAndOutlivesASuccess) {
    std::string other = "unset";
    // Joined within the statement, so the message is stored before it is checked.
    std::thread([&other]() { other = dorvel_port_last_error(); }).join();
    // A thread in which nothing has failed gets an empty string, not null.
    EXPECT_EQ(other, "");
    DorvelPort *port = nullptr;
    ASSERT_EQ(dorvel_port_open("sim:", nullptr, &port), DORVEL_PORT_ERR_ARGUMENT);
    std::thread([&other]() {
        DorvelPort *mine = nullptr;
        dorvel_port_open("tcp://", nullptr, &mine);
        other = dorvel_port_last_error();
    }).join();
    EXPECT_EQ(other, "tcp://: no host name");
    // The other thread failed later with a message of its own, yet this thread still sees the one
    // from its own failed open.
    EXPECT_STREQ(dorvel_port_last_error(), "sim:: no state file after 'sim:'");
    ScratchDir dir;
    ASSERT_EQ(dorvel_port_open(("sim:" + dir.File("state")).c_str(), nullptr, &port), DORVEL_PORT_OK);
    // A successful open does not clear the message, so callers must go by the result code and read
    // the message only after a failure.
    EXPECT_STREQ(dorvel_port_last_error(), "sim:: no state file after 'sim:'");
    EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
}

TEST(PortCodes, NullsAreHarmlessAndTheDefaultsAreDocumented) {
    EXPECT_EQ(dorvel_port_close(nullptr), DORVEL_PORT_OK);
    EXPECT_EQ(dorvel_port_api(nullptr), nullptr);
    dorvel_port_options_init(nullptr);
    DorvelPortOptions options;
    dorvel_port_options_init(&options);
    EXPECT_EQ(options.size, sizeof(DorvelPortOptions));
    EXPECT_EQ(options.timeout_ms, 2000);
    // -1 leaves the gap to the kind of port: target_test.cpp sees it become 5 for TCP and 20 for a
    // USB printer.
    EXPECT_EQ(options.gap_ms, -1);
    EXPECT_EQ(options.trace, nullptr);
    EXPECT_EQ(options.trace_user, nullptr);
}

}  // namespace
}  // namespace dorvel_port_test
