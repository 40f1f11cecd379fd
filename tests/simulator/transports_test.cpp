// The transports with their server in this process, against a host that
// misbehaves: what a well-behaved host sees is in end_to_end_test.cpp.
#include "dorvel_sim/transports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_host.h"

namespace {

using dorvel::sim::Bytes;
using dorvel::sim::Faults;
using dorvel::sim::HexBytes;
using dorvel::sim::PrinterModel;
using dorvel::sim::PtyServer;
using dorvel::sim::TcpServer;
using dorvel::testhost::RawClient;
using Clock = std::chrono::steady_clock;

enum class Transport { Tcp, Pty };

const char *Name(Transport transport) { return transport == Transport::Tcp ? "Tcp" : "Pty"; }
void PrintTo(Transport transport, std::ostream *os) { *os << Name(transport); }

// One server on one transport and the host's end of it, non-blocking.
class Line {
public:
    explicit Line(Transport transport) {
        std::string error;
        if (transport == Transport::Tcp) {
            tcp_ = std::make_unique<TcpServer>(model_);
            if (!tcp_->Start(&error)) {
                error_ = error;
                return;
            }
            host_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A small receive buffer, so that unread replies fill the line soon.
            const int small = 1024;
            ::setsockopt(host_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(tcp_->port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(host_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                error_ = std::string("connect: ") + std::strerror(errno);
                return;
            }
        } else {
            pty_ = std::make_unique<PtyServer>(model_);
            if (!pty_->Start(&error)) {
                error_ = error;
                return;
            }
            host_ = ::open(pty_->device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios raw{};
            if (host_ < 0 || ::tcgetattr(host_, &raw) != 0) {
                error_ = "open " + pty_->device() + ": " + std::strerror(errno);
                return;
            }
            ::cfmakeraw(&raw);
            ::tcsetattr(host_, TCSANOW, &raw);
        }
        ::fcntl(host_, F_SETFL, ::fcntl(host_, F_GETFL) | O_NONBLOCK);
    }

    ~Line() {
        Stop();
        if (host_ >= 0) {
            ::close(host_);
        }
    }

    const std::string &error() const { return error_; }
    int host() const { return host_; }
    PrinterModel &model() { return model_; }

    void Stop() {
        if (tcp_) {
            tcp_->Stop();
        }
        if (pty_) {
            pty_->Stop();
        }
    }

private:
    PrinterModel model_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<PtyServer> pty_;
    int host_ = -1;
    std::string error_;
};

// Sends value requests and reads no reply, until the line takes no more (no
// byte accepted for 500 ms) or 30 s pass; true when the line took no more.
bool FillWithUnreadReplies(int host) {
    Bytes batch;
    const Bytes request = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x77};
    for (int i = 0; i < 512; ++i) {
        batch.insert(batch.end(), request.begin(), request.end());
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    Clock::time_point lastAccepted = Clock::now();
    size_t offset = 0;  // into batch, so that every request stays whole
    while (Clock::now() < deadline) {
        const ssize_t n = ::write(host, batch.data() + offset, batch.size() - offset);
        if (n > 0) {
            offset = (offset + static_cast<size_t>(n)) % batch.size();
            lastAccepted = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (Clock::now() - lastAccepted > std::chrono::milliseconds(500)) {
            return true;
        }
        pollfd out{host, POLLOUT, 0};
        ::poll(&out, 1, 50);
    }
    return false;
}

class Transports : public ::testing::TestWithParam<Transport> {};

// A host that sends and never reads fills the line with replies; the server
// must still stop when asked, not wait for ever to write the next reply.
TEST_P(Transports, StopReturnsWhileTheHostReadsNoReply) {
    Line line(GetParam());
    ASSERT_EQ(line.error(), "");
    ASSERT_TRUE(FillWithUnreadReplies(line.host()));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        line.Stop();
        stopped = true;
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    while (!stopped && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped) << "Stop() still waits for a host that reads nothing";
    // Should the server be stuck, read the line empty so that it can go on
    // and the test ends (bounded).
    const Clock::time_point drainDeadline = Clock::now() + std::chrono::seconds(30);
    uint8_t sink[4096];
    while (!stopped && Clock::now() < drainDeadline) {
        if (::read(line.host(), sink, sizeof sink) <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    stopper.join();
}

Bytes Request(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// The value reply: 37 27 <setting> 1F <value> 00, in decimal text.
Bytes Reply(unsigned setting, unsigned value) {
    Bytes reply = {0x37, 0x27};
    for (char c : std::to_string(setting) + '\x1F' + std::to_string(value)) {
        reply.push_back(static_cast<uint8_t>(c));
    }
    reply.push_back(0x00);
    return reply;
}

// A fleet shared among serving threads: each printer answers from its own
// model, after its own reply delay, whichever thread serves it, with every
// host asking at once.
TEST(TcpFleet, ThreadsShareThePrintersAndEachAnswersFromItsOwnModel) {
    constexpr size_t kPrinters = 7;
    std::vector<std::unique_ptr<PrinterModel>> models;
    std::vector<PrinterModel *> fleet;
    for (size_t i = 0; i < kPrinters; ++i) {
        models.push_back(std::make_unique<PrinterModel>());
        models.back()->SetValue(119, static_cast<uint16_t>(1000 + i));
        Faults faults;
        faults.replyDelayMs = static_cast<uint32_t>(100 * (i % 4));  // printers of one thread differ too
        models.back()->SetFaults(faults);
        fleet.push_back(models.back().get());
    }
    TcpServer server(fleet, "127.0.0.1", 0);
    server.SetThreads(3);
    EXPECT_EQ(server.threads(), 3U);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    server.SetThreads(1);  // too late: each thread has its epoll set and printers
    EXPECT_EQ(server.threads(), 3U);

    std::vector<std::unique_ptr<RawClient>> hosts;
    for (size_t i = 0; i < kPrinters; ++i) {
        hosts.push_back(std::make_unique<RawClient>(server.Endpoint(i)));
        ASSERT_TRUE(hosts.back()->ok()) << hosts.back()->error();
    }
    const Clock::time_point sent = Clock::now();
    for (auto &host : hosts) {
        Bytes both = Request(119);
        const Bytes second = Request(126);
        both.insert(both.end(), second.begin(), second.end());
        ASSERT_TRUE(host->Send(both));
    }
    for (size_t i = 0; i < kPrinters; ++i) {
        Bytes expected = Reply(119, static_cast<unsigned>(1000 + i));
        const Bytes second = Reply(126, 10);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(HexBytes(hosts[i]->Read(expected.size(), 10000)), HexBytes(expected)) << "printer " << i;
        // Each reply waits out the delay after the one before it.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        EXPECT_GE(waited, 2 * 100 * static_cast<long>(i % 4)) << "printer " << i;
    }
    server.Stop();
    for (size_t i = 0; i < kPrinters; ++i) {
        EXPECT_EQ(models[i]->Log(), (std::vector<std::string>{"value request 119 -> " + std::to_string(1000 + i),
                                                              "value request 126 -> 10"}));
    }
}

TEST(TcpFleet, HasNoMoreThreadsThanPrintersAndAtLeastOne) {
    PrinterModel first;
    PrinterModel second;
    TcpServer server({&first, &second}, "127.0.0.1", 0);
    EXPECT_EQ(server.threads(), 1U);  // unless set
    server.SetThreads(8);
    EXPECT_EQ(server.threads(), 2U);
    server.SetThreads(0);
    EXPECT_EQ(server.threads(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Both, Transports, ::testing::Values(Transport::Tcp, Transport::Pty),
                         [](const ::testing::TestParamInfo<Transport> &param_info) {
                             return std::string(Name(param_info.param));
                         });

}  // namespace
