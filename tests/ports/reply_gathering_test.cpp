// How a TCP port gathers a reply from a peer on loopback: a reply ends at
// its 00 terminator, after the idle gap, or when the line stays silent.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "port_test_support.h"

namespace dorvel_port_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The status of a Receive during which no byte came; the caller may ask again.
constexpr uint32_t kNothingYet = 0x80000003U;
constexpr uint32_t kDeviceError = 0x80000001U;

// MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of ending the test
// process with SIGPIPE.
void Put(int fd, const Bytes &bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for the command the test sends, so that the peer's replies follow it.
void TakeCommand(int fd) {
    uint8_t byte = 0;
    ASSERT_EQ(recv(fd, &byte, 1, 0), 1);
}

// Each test's LoopbackPeer is local to its body, so its destructor joins the script before
// TearDown closes the port. A script must therefore end without waiting for the port to close.
class ReplyGathering : public ::testing::Test {
protected:
    // Connects and sends a one-byte command, which releases the script from TakeCommand.
    void Open(const std::string &uri) {
        ASSERT_EQ(dorvel_port_open(uri.c_str(), nullptr, &port_), DORVEL_PORT_OK) << dorvel_port_last_error();
        api_ = dorvel_port_api(port_);
        const uint8_t command = 0x10;
        uint32_t written = 0;
        ASSERT_EQ(api_->Send(&command, 1, &written, -1), 0U);
        ASSERT_EQ(written, 1U);
    }
    uint32_t Receive(Bytes &bytes) {
        uint8_t buffer[64] = {};
        // A value that Receive has to overwrite. Left at 99 it is above the buffer's 64 bytes, and
        // the line that copies the bytes then yields none.
        uint32_t received = 99;
        const uint32_t status = api_->Receive(buffer, sizeof buffer, &received, -1);
        bytes.assign(buffer, buffer + (received <= sizeof buffer ? received : 0));
        return status;
    }
    void TearDown() override { EXPECT_EQ(dorvel_port_close(port_), DORVEL_PORT_OK); }

    DorvelPort *port_ = nullptr;
    const PortApi *api_ = nullptr;
};

TEST_F(ReplyGathering, AReplyEndsAtItsTerminatorThoughTheGapIsLong) {
    LoopbackPeer peer([](int fd) {
        TakeCommand(fd);
        Put(fd, {0x37, 0x22, 0x00});
        Pause(300);
        Put(fd, {0x5A, 0x00});
        // Keeps the connection open while the test takes the second reply.
        Pause(500);
    });
    Open(peer.Uri("gap=5000&timeout=8000"));
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Receive(reply), 0U);
    // At the terminator, not after the 5 s gap.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(reply, (Bytes{0x37, 0x22, 0x00}));
    // One call is enough: it waits up to 8000 / 16 = 500 ms, and the second reply follows the
    // first after about 300 ms.
    EXPECT_EQ(Receive(reply), 0U);
    EXPECT_EQ(reply, (Bytes{0x5A, 0x00}));
}

// Pauses of 20 ms are well inside the 1000 ms gap, so three sends are joined until the 00 arrives.
TEST_F(ReplyGathering, PiecesWithinTheGapAreOneReply) {
    LoopbackPeer peer([](int fd) {
        TakeCommand(fd);
        Put(fd, {0x37});
        Pause(20);
        Put(fd, {0x22});
        Pause(20);
        Put(fd, {0x01, 0x00});
        Pause(300);
    });
    Open(peer.Uri("gap=1000&timeout=4000"));
    Bytes reply;
    EXPECT_EQ(Receive(reply), 0U);
    EXPECT_EQ(reply, (Bytes{0x37, 0x22, 0x01, 0x00}));
}

TEST_F(ReplyGathering, AQuietGapEndsAReplyWithoutTerminator) {
    LoopbackPeer peer([](int fd) {
        TakeCommand(fd);
        Put(fd, {0x37, 0x22});
        // Far longer than the 30 ms gap, so the first two bytes are handed over as a reply of
        // their own.
        Pause(600);
        Put(fd, {0x01, 0x00});
        Pause(300);
    });
    Open(peer.Uri("gap=30&timeout=4000"));
    Bytes reply;
    EXPECT_EQ(Receive(reply), 0U);
    EXPECT_EQ(reply, (Bytes{0x37, 0x22}));
    // The rest is the next reply, once it comes (the library asks up to 16
    // times, a sixteenth of the timeout each).
    uint32_t status = kNothingYet;
    // Each call waits up to 4000 / 16 = 250 ms, so with the rest some 570 ms away the first calls
    // may well return nothing yet.
    for (int calls = 0; calls < 16 && status == kNothingYet; ++calls) {
        status = Receive(reply);
    }
    EXPECT_EQ(status, 0U);
    EXPECT_EQ(reply, (Bytes{0x01, 0x00}));
}

TEST_F(ReplyGathering, ASilentLineGivesNothingYetWithinASixteenthOfTheTimeout) {
    LoopbackPeer peer([](int fd) {
        TakeCommand(fd);
        // Outlasts the 1000 ms limit checked below, so the line is silent and not closed during
        // the call.
        Pause(1500);
    });
    Open(peer.Uri("timeout=160"));
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Receive(reply), kNothingYet);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(reply.empty());
    // One slice: timeout / 16 = 10 ms, and never less.
    EXPECT_GE(waited, std::chrono::milliseconds(10));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST_F(ReplyGathering, APeerThatClosesIsADeviceError) {
    // The script returns right after the command, and LoopbackPeer then closes the connection.
    LoopbackPeer peer([](int fd) { TakeCommand(fd); });
    Open(peer.Uri("timeout=2000"));
    Bytes reply;
    uint32_t status = kNothingYet;
    for (int calls = 0; calls < 16 && status == kNothingYet; ++calls) {
        status = Receive(reply);
    }
    EXPECT_EQ(status, kDeviceError);
    EXPECT_TRUE(reply.empty());
    // The error is not used up by Receive; the next command is refused before it is sent.
    EXPECT_EQ(api_->BeforeSend(), kDeviceError);
}

// The peer sends 99 00 for the first command too late for anyone to want it; without the drop, the
// second command would be answered with those bytes.
TEST_F(ReplyGathering, BeforeSendDropsALateReply) {
    LoopbackPeer peer([](int fd) {
        TakeCommand(fd);
        Put(fd, {0x99, 0x00});
        // Blocks until the test sends 0x11, so 37 00 cannot arrive before BeforeSend has run and
        // be dropped too.
        TakeCommand(fd);
        Put(fd, {0x37, 0x00});
        Pause(300);
    });
    Open(peer.Uri("timeout=2000"));
    Pause(500);  // the late reply has come
    EXPECT_EQ(api_->BeforeSend(), 0U);
    const uint8_t command = 0x11;
    uint32_t written = 0;
    ASSERT_EQ(api_->Send(&command, 1, &written, -1), 0U);
    Bytes reply;
    EXPECT_EQ(Receive(reply), 0U);
    EXPECT_EQ(reply, (Bytes{0x37, 0x00}));
}

}  // namespace
}  // namespace dorvel_port_test
