// A host's own wait (dorvel_port_set_wait): every wait of a TCP port on its
// socket, for its connection and its replies, goes through it, with the
// time that is left; without one, the port polls.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "port_test_support.h"

namespace dorvel_port_test {
namespace {

struct WaitCall {
    int fd;
    short events;
    int timeoutMs;
};

std::mutex g_mutex;
std::vector<WaitCall> g_calls;

int RecordingWait(int fd, short events, int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back({fd, events, timeoutMs});
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    return ready > 0 ? entry.revents : ready;
}

// The peer answers the one-byte command in two parts, 30 ms apart, so that
// the port waits for the first byte and then for the rest.
void AnswerInTwoParts(int fd) {
    uint8_t command = 0;
    ASSERT_EQ(recv(fd, &command, 1, 0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint8_t first[] = {0x37, 0x22};
    ASSERT_EQ(send(fd, first, sizeof first, MSG_NOSIGNAL), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint8_t rest[] = {0x01, 0x00};
    ASSERT_EQ(send(fd, rest, sizeof rest, MSG_NOSIGNAL), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Sends the command and gathers the reply; the bytes received.
std::vector<uint8_t> Exchange(const std::string &uri) {
    DorvelPort *port = nullptr;
    EXPECT_EQ(dorvel_port_open(uri.c_str(), nullptr, &port), DORVEL_PORT_OK) << dorvel_port_last_error();
    if (port == nullptr) {
        return {};
    }
    const PortApi *api = dorvel_port_api(port);
    const uint8_t command = 0x10;
    uint32_t written = 0;
    EXPECT_EQ(api->Send(&command, 1, &written, -1), 0U);
    uint8_t buffer[64] = {};
    uint32_t received = 0;
    EXPECT_EQ(api->Receive(buffer, sizeof buffer, &received, -1), 0U);
    EXPECT_EQ(dorvel_port_close(port), DORVEL_PORT_OK);
    return std::vector<uint8_t>(buffer, buffer + std::min<uint32_t>(received, sizeof buffer));
}

TEST(HostWait, EveryWaitOfATcpPortOnItsSocketGoesThroughIt) {
    g_calls.clear();
    dorvel_port_set_wait(RecordingWait);
    LoopbackPeer peer(AnswerInTwoParts);
    const std::vector<uint8_t> reply = Exchange(peer.Uri("gap=1000&timeout=4000"));
    dorvel_port_set_wait(nullptr);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x37, 0x22, 0x01, 0x00}));
    // The first byte's wait and the rest's, at the least, all on the one
    // socket, each for some time left (a look that must not wait is the
    // port's own poll), never more than the reply's timeout.
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_GE(g_calls.size(), 2U);
    std::set<int> fds;
    size_t reads = 0;
    for (const WaitCall &call : g_calls) {
        fds.insert(call.fd);
        reads += call.events == POLLIN ? 1 : 0;
        EXPECT_TRUE(call.events == POLLIN || call.events == POLLOUT) << call.events;
        EXPECT_GE(call.timeoutMs, 1);
        EXPECT_LE(call.timeoutMs, 4000);
    }
    EXPECT_EQ(fds.size(), 1U);
    EXPECT_GE(reads, 2U);
}

TEST(HostWait, WithoutOneThePortPolls) {
    g_calls.clear();
    dorvel_port_set_wait(RecordingWait);
    dorvel_port_set_wait(nullptr);
    LoopbackPeer peer(AnswerInTwoParts);
    EXPECT_EQ(Exchange(peer.Uri("gap=1000&timeout=4000")), (std::vector<uint8_t>{0x37, 0x22, 0x01, 0x00}));
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
}  // namespace dorvel_port_test
