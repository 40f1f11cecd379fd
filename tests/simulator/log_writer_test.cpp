// The simulator's log over a pipe whose reader is the test: lines out at once
// while it keeps up, held and then dropped (and said so) while it falls
// behind, and never a wait for ever on a reader that takes nothing.
#include "dorvel_sim/log_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using dorvel::sim::LogWriter;
using Clock = std::chrono::steady_clock;

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) == 0) {
            ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        }
    }
    ~Pipe() {
        CloseReader();
        CloseWriter();
    }
    int reader() const { return fds_[0]; }
    int writer() const { return fds_[1]; }
    void CloseReader() { Close(fds_[0]); }
    void CloseWriter() { Close(fds_[1]); }

    // Fills the pipe as a reader that fell behind leaves it; how many bytes.
    size_t Fill() {
        ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);  // the log's writes see EAGAIN too, as they may
        const std::string block(4096, 'x');
        size_t filled = 0;
        for (size_t size = block.size(); size > 0; size /= 2) {
            ssize_t n = 0;
            while ((n = ::write(fds_[1], block.data(), size)) > 0) {
                filled += static_cast<size_t>(n);
            }
        }
        return filled;
    }

    // Reads until `count` bytes came or 10 s passed.
    std::string Read(size_t count) {
        std::string text;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        char chunk[4096];
        while (text.size() < count && Clock::now() < deadline) {
            const ssize_t n = ::read(fds_[0], chunk, std::min(sizeof chunk, count - text.size()));
            if (n > 0) {
                text.append(chunk, static_cast<size_t>(n));
                continue;
            }
            pollfd in{fds_[0], POLLIN, 0};
            ::poll(&in, 1, 50);
        }
        return text;
    }

    // What is in the pipe now.
    std::string Available() {
        std::string text;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fds_[0], chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

private:
    static void Close(int &fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int fds_[2] = {-1, -1};
};

TEST(LogWriter, WritesEachLineAtOnceWhileTheReaderKeepsUp) {
    Pipe pipe;
    LogWriter log(pipe.writer());
    ASSERT_TRUE(log.Start());
    log.Line("one");
    EXPECT_EQ(pipe.Available(), "one\n");  // already there: no wait
    log.Line("two");
    log.Line("three");
    EXPECT_EQ(pipe.Available(), "two\nthree\n");
    log.Finish();
    EXPECT_EQ(log.Dropped(), 0U);
}

TEST(LogWriter, HoldsWhatTheReaderCannotTakeYetDropsTheRestAndSaysHowMany) {
    Pipe pipe;
    LogWriter log(pipe.writer(), 100);
    ASSERT_TRUE(log.Start());
    const size_t filled = pipe.Fill();
    ASSERT_GT(filled, 0U);
    // Nine bytes a line: eleven are held (99 bytes), the other 89 dropped.
    for (int i = 0; i < 100; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d", i);
        log.Line(line);
    }
    EXPECT_EQ(log.Dropped(), 89U);
    std::string held;
    for (int i = 0; i < 11; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d\n", i);
        held += line;
    }
    // The reader catches up: what it left, then the held lines in order.
    EXPECT_EQ(pipe.Read(filled + held.size()), std::string(filled, 'x') + held);
    // The next line says what went missing before it.
    log.Line("after");
    const std::string expected = "dorvel-printer-sim: 89 log line(s) dropped: the log's reader fell behind\nafter\n";
    EXPECT_EQ(pipe.Read(expected.size()), expected);
    log.Line("and on");
    log.Finish();
    EXPECT_EQ(pipe.Available(), "and on\n");
    EXPECT_EQ(log.Dropped(), 89U);
}

// The line that ends a run comes out even when the log is full then: after
// the held lines, with the count of those dropped before it.
TEST(LogWriter, TheLastLineIsHeldPastTheBound) {
    Pipe pipe;
    LogWriter log(pipe.writer(), 20);
    ASSERT_TRUE(log.Start());
    const size_t filled = pipe.Fill();
    ASSERT_GT(filled, 0U);
    for (const char *line : {"line 1", "line 2", "line 3", "line 4"}) {
        log.Line(line);
    }
    EXPECT_EQ(log.Dropped(), 2U);  // seven bytes a line: two held
    log.LastLine("stopped; 2 log line(s) dropped");
    const std::string expected = std::string(filled, 'x') + "line 1\nline 2\n" +
                                 "dorvel-printer-sim: 2 log line(s) dropped: the log's reader fell behind\n" +
                                 "stopped; 2 log line(s) dropped\n";
    EXPECT_EQ(pipe.Read(expected.size()), expected);
    log.Finish();
    EXPECT_EQ(log.Dropped(), 2U);
}

TEST(LogWriter, FinishGivesUpOnAReaderThatTakesNothing) {
    Pipe pipe;
    LogWriter log(pipe.writer(), 1 << 20, 200);
    ASSERT_TRUE(log.Start());
    pipe.Fill();
    log.Line("held 1");
    log.Line("held 2");
    log.Finish();  // returns 200 ms after it was called, the lines unwritten
    EXPECT_EQ(log.Dropped(), 2U);
    log.Line("too late");
    EXPECT_EQ(log.Dropped(), 3U);
}

TEST(LogWriter, LinesToAReaderThatIsGoneAreDropped) {
    Pipe pipe;
    LogWriter log(pipe.writer());
    ASSERT_TRUE(log.Start());
    pipe.CloseReader();
    log.Line("nobody reads this");  // no SIGPIPE: the log sees the reader gone first
    log.Line("nor this");
    log.Finish();
    EXPECT_EQ(log.Dropped(), 2U);
}

// Serving threads log at once to a slow reader: no line is cut or mixed with
// another, each thread's lines come in its order, and every line is either
// there or counted as dropped.
TEST(LogWriter, ManyThreadsAtOnceKeepEachLineWholeAndInOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    Pipe pipe;
    LogWriter log(pipe.writer(), 4096);
    ASSERT_TRUE(log.Start());
    std::string text;
    std::thread reader([&pipe, &text] {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        char chunk[4096];
        while (Clock::now() < deadline) {
            const ssize_t n = ::read(pipe.reader(), chunk, sizeof chunk);
            if (n == 0) {
                return;  // the log is done and its end closed
            }
            if (n > 0) {
                text.append(chunk, static_cast<size_t>(n));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // slow
                continue;
            }
            pollfd in{pipe.reader(), POLLIN, 0};
            ::poll(&in, 1, 50);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                log.Line("thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    log.Finish();  // the reader takes what is held
    pipe.CloseWriter();
    reader.join();

    std::vector<int> next(kThreads, 0);
    uint64_t seen = 0;
    uint64_t said = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a cut line at the end";
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        int thread = -1;
        int index = -1;
        unsigned long long dropped = 0;
        char rest[2] = "";
        if (std::sscanf(line.c_str(), "thread %d line %d%1s", &thread, &index, rest) == 2 && thread >= 0 &&
            thread < kThreads && line == "thread " + std::to_string(thread) + " line " + std::to_string(index)) {
            EXPECT_GE(index, next[static_cast<size_t>(thread)]) << line;
            next[static_cast<size_t>(thread)] = index + 1;
            ++seen;
        } else {
            ASSERT_EQ(std::sscanf(line.c_str(), "dorvel-printer-sim: %llu log line(s) dropped", &dropped), 1) << line;
            EXPECT_EQ(line, "dorvel-printer-sim: " + std::to_string(dropped) +
                                " log line(s) dropped: the log's reader fell behind");
            said += dropped;
        }
    }
    EXPECT_EQ(seen + log.Dropped(), static_cast<uint64_t>(kThreads) * kLines);
    EXPECT_LE(said, log.Dropped());  // the last drops have no line after them to be said before
}

}  // namespace
