// The line port's Receive: a whole reply in one call, ended by its 00
// terminator or by a quiet line; nothing within a slice is "nothing yet".
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fd_line.h"

namespace dorvel::port {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins a line to a fake printer through a socket pair: fds_[0] goes to the FdLine, fds_[1] is the
// printer's end. TearDown closes only the printer's end, and ClosePrinter sets it to -1 so that it
// is not closed twice.
class FdLineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override {
        if (fds_[1] >= 0) {
            close(fds_[1]);
        }
    }
    // The first-byte slice and the idle gap are each test's to choose, because their relation to
    // the printer's pauses decides which rule ends the reply.
    std::unique_ptr<FdLine> Line(int sliceMs, int gapMs) {
        LineTiming timing;
        timing.firstByteSliceMs = sliceMs;
        timing.idleGapMs = gapMs;
        timing.gatherLimitMs = 3000;
        timing.sendSliceMs = 100;
        return std::make_unique<FdLine>(fds_[0], true, timing, true);
    }
    void Printer(const Bytes &bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void ClosePrinter() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    Bytes Receive(FdLine &line, uint32_t &status, uint32_t capacity = 128) {
        Bytes buffer(capacity);
        // A count that Receive must overwrite: left as it is, the buffer would grow to 57005 bytes
        // and match no expected reply.
        uint32_t received = 0xDEAD;
        status = line.Receive(buffer.data(), capacity, &received);
        buffer.resize(received);
        return buffer;
    }
    int fds_[2] = {-1, -1};
};

TEST_F(FdLineTest, NothingWithinTheSliceIsNothingYetWithNoByte) {
    auto line = Line(20, 5);
    uint32_t status = 0;
    EXPECT_EQ(Receive(*line, status), Bytes{});
    EXPECT_EQ(status, kPortNothingYet);
}

// The pauses of 30 ms are well below the gap of 200 ms, so they do not end the reply; the 00 in
// the last piece does.
TEST_F(FdLineTest, ReplyWrittenInPiecesArrivesInOneCall) {
    auto line = Line(500, 200);
    std::thread printer([this] {
        Printer({0x37, 0x27, 0x31});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Printer({0x31, 0x39, 0x1F});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Printer({0x33, 0x00});
    });
    uint32_t status = 1;
    const Bytes reply = Receive(*line, status);
    printer.join();
    EXPECT_EQ(status, kPortOk);
    EXPECT_EQ(reply, (Bytes{0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x33, 0x00}));
}

// The gap of 1500 ms outlasts the printer's pause of 300 ms, so only stopping at the 00 keeps 0x41
// out of the first reply.
TEST_F(FdLineTest, TerminatorEndsTheReplyWithoutWaitingForTheGap) {
    auto line = Line(500, 1500);
    std::thread printer([this] {
        Printer({0x37, 0x20, 0x00});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Printer({0x41});  // would join the reply if Receive waited the gap
    });
    uint32_t status = 1;
    EXPECT_EQ(Receive(*line, status), (Bytes{0x37, 0x20, 0x00}));
    EXPECT_EQ(status, kPortOk);
    // After the join 0x41 is surely written, so the second call finds it waiting.
    printer.join();
    EXPECT_EQ(Receive(*line, status), Bytes{0x41});
}

// Here the pause of 300 ms outlasts the gap of 20 ms, so the first call returns two bytes and the
// later piece is a reply of its own.
TEST_F(FdLineTest, QuietLineEndsAReplyWithoutTerminator) {
    auto line = Line(500, 20);
    std::thread printer([this] {
        Printer({0x37, 0x27});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Printer({0x31, 0x00});
    });
    uint32_t status = 1;
    EXPECT_EQ(Receive(*line, status), (Bytes{0x37, 0x27}));
    EXPECT_EQ(status, kPortOk);
    printer.join();
    EXPECT_EQ(Receive(*line, status), (Bytes{0x31, 0x00}));
}

// Ten bytes are waiting and none is a 00, so the capacity of 4 is what ends this reply.
TEST_F(FdLineTest, ReplyStopsAtTheCapacity) {
    auto line = Line(100, 50);
    Printer(Bytes(10, 0x31));
    uint32_t status = 1;
    EXPECT_EQ(Receive(*line, status, 4), Bytes(4, 0x31));
    EXPECT_EQ(status, kPortOk);
}

// Bytes written before the close still arrive with kPortOk; only the next call, with nothing left
// to read, reports the error.
TEST_F(FdLineTest, ClosedLineIsADeviceErrorAfterTheLastBytes) {
    auto line = Line(100, 10);
    Printer({0x37, 0x20});
    ClosePrinter();
    uint32_t status = 1;
    EXPECT_EQ(Receive(*line, status), (Bytes{0x37, 0x20}));
    EXPECT_EQ(status, kPortOk);
    EXPECT_EQ(Receive(*line, status), Bytes{});
    EXPECT_EQ(status, kPortDeviceError);
    EXPECT_EQ(line->BeforeSend(), kPortDeviceError);
}

TEST_F(FdLineTest, BeforeSendDropsALateReplyAndSendWritesEveryByte) {
    auto line = Line(50, 10);
    Printer({0x37, 0x27, 0x31, 0x00});  // a late answer to an earlier request
    EXPECT_EQ(line->BeforeSend(), kPortOk);
    // The command holds a 00 in its middle, so Send must go by the count and not stop at a
    // terminator.
    const Bytes command = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x77};
    uint32_t written = 0;
    EXPECT_EQ(line->Send(command.data(), static_cast<uint32_t>(command.size()), &written), kPortOk);
    EXPECT_EQ(written, command.size());
    // Sixteen bytes leave room beyond the command's seven, so surplus bytes sent would show in the
    // count.
    Bytes got(16);
    EXPECT_EQ(read(fds_[1], got.data(), got.size()), ssize_t(command.size()));
    got.resize(command.size());
    EXPECT_EQ(got, command);
    uint32_t status = 1;
    // Had BeforeSend left the late reply in place, it would be returned here.
    EXPECT_EQ(Receive(*line, status), Bytes{});
    EXPECT_EQ(status, kPortNothingYet);
}

// Nobody reads the printer's end, so 1 MiB cannot fit: Send must give up with kPortBusy and still
// tell how many bytes went out, so that a caller can go on from there.
TEST_F(FdLineTest, SendToAFullLineReportsBusyWithTheCountTaken) {
    auto line = Line(50, 10);
    int small = 4096;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const Bytes block(1 << 20, 0x55);
    uint32_t written = 0;
    EXPECT_EQ(line->Send(block.data(), static_cast<uint32_t>(block.size()), &written), kPortBusy);
    EXPECT_GT(written, 0U);
    EXPECT_LT(written, block.size());
}

// 2000 ms / 16 = 125 ms. A timeout of 1 ms would give a slice of 0, and a gap of 0 no wait at all,
// so both are raised to 1 ms.
TEST(LineTimingTest, SixteenSlicesMakeTheTimeout) {
    const LineTiming timing = TimingFor(2000, 5);
    EXPECT_EQ(timing.firstByteSliceMs, 125);
    EXPECT_EQ(timing.idleGapMs, 5);
    EXPECT_EQ(TimingFor(1, 0).firstByteSliceMs, 1);
    EXPECT_EQ(TimingFor(1, 0).idleGapMs, 1);
}

// The quiet time that ends a reply without terminator is waited in full.
TEST(ReplyGap, TheLineWaitsAtLeastTheWholeGap) {
    // In gaps this short an error of one millisecond weighs most, and repeated rounds catch a wait
    // that ends early only now and then.
    for (const int gapMs : {1, 2, 3, 7}) {
        for (int round = 0; round < 20; ++round) {
            int fds[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            LineTiming timing;
            timing.firstByteSliceMs = 500;
            timing.idleGapMs = gapMs;
            timing.gatherLimitMs = 3000;
            FdLine line(fds[0], true, timing, true);
            const uint8_t piece[] = {0x37, 0x27, 0x31};  // no terminator
            ASSERT_EQ(write(fds[1], piece, sizeof piece), ssize_t(sizeof piece));
            uint8_t buffer[128];
            uint32_t received = 0;
            // The piece is already written when the clock starts, so the time measured takes in
            // the whole gap.
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(line.Receive(buffer, sizeof buffer, &received), kPortOk);
            const auto waited = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(received, 3U);
            EXPECT_GE(waited, std::chrono::milliseconds(gapMs)) << "gap " << gapMs << " ms, round " << round;
            close(fds[1]);
        }
    }
}

}  // namespace
}  // namespace dorvel::port
