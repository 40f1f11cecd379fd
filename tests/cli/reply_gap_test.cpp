// The quiet time that ends a reply without terminator (--gap) is waited in
// full by dorvel against a printer on loopback that sends its reply in two
// pieces (the line's own wait: tests/ports/fd_line_test.cpp).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli_test_support.h"
#include "loopback_listener.h"

namespace dorvel_cli_test {
namespace {

// A printer on loopback that answers one value request for setting 119
// with "value 12" in two pieces, pauseMs apart: 37 27 "119" 1F "1", then
// "2" 00.
class SplittingPrinter {
public:
    explicit SplittingPrinter(int pauseMs) : pauseMs_(pauseMs) {}
    std::string Port() const { return loopback_.Port(); }

private:
    void Serve(int listener) {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 20000) <= 0) {
            return;
        }
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        const int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The value request for setting 119: 1D 28 45 02 00 06 77.
        std::string request;
        char byte = 0;
        while (request.size() < 7 && read(client, &byte, 1) == 1) {
            request += byte;
        }
        if (request == std::string("\x1D\x28\x45\x02\x00\x06\x77", 7)) {
            const std::string first = "\x37\x27" "119" "\x1F" "1";
            const std::string second("2\0", 2);
            (void)!write(client, first.data(), first.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
            (void)!write(client, second.data(), second.size());
        }
        // Until dorvel hangs up.
        char rest[64];
        pollfd open{client, POLLIN, 0};
        while (poll(&open, 1, 20000) > 0 && read(client, rest, sizeof rest) > 0) {
        }
        close(client);
    }

    int pauseMs_;
    LoopbackPrinter loopback_{[this](int listener) { Serve(listener); }};
};

TEST(ReplyGapEndToEnd, PiecesCloserThanTheGapAreOneReply) {
    SplittingPrinter printer(50);
    const Outcome outcome = Dorvel({"--port", printer.Port(), "--gap", "1000", "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, printer.Port() + ": slot 0  setting 119  value 12\n");
}

TEST(ReplyGapEndToEnd, PiecesFurtherApartThanTheGapAreCut) {
    SplittingPrinter printer(1500);
    const Outcome outcome = Dorvel({"--port", printer.Port(), "--gap", "100", "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("get slot 0 (setting 119) failed: RESULT_BAD_REPLY (-9991)"), std::string::npos)
        << outcome.err;
}

}  // namespace
}  // namespace dorvel_cli_test
