// The table of a URI's options on its own: each word sets the value it
// names (the words of parity and flow are in the order of their enums, the
// faults those of the simulator's table), each number its field, and a
// host's defaults go under the URI's own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "port_uri.h"
#include "uri_options.h"

namespace dorvel::port {
namespace {

PortSettings Parsed(const std::string &uri, const std::string &defaults = "") {
    PortTarget target;
    PortSettings settings;
    PortError error;
    EXPECT_TRUE(ParsePortUri(uri, defaults, target, settings, error)) << uri << ": " << error.message;
    return settings;
}

TEST(UriOptions, EachWordGivesItsValue) {
    const std::vector<std::pair<std::string, Parity>> parities = {
        {"none", Parity::None}, {"odd", Parity::Odd}, {"even", Parity::Even}, {"mark", Parity::Mark},
        {"space", Parity::Space}};
    ASSERT_EQ(UriOptionNamed("parity").words.size(), parities.size());
    for (const auto &[word, parity] : parities) {
        EXPECT_EQ(Parsed("serial:/dev/ttyS0?parity=" + word).line.parity, parity) << word;
    }
    const std::vector<std::pair<std::string, Flow>> flows = {
        {"none", Flow::None}, {"xonxoff", Flow::XonXoff}, {"rtscts", Flow::RtsCts}, {"dtrdsr", Flow::DtrDsr}};
    ASSERT_EQ(UriOptionNamed("flow").words.size(), flows.size());
    for (const auto &[word, flow] : flows) {
        EXPECT_EQ(Parsed("serial:/dev/ttyS0?flow=" + word).line.flow, flow) << word;
    }
    const dorvel::sim::Faults faults =
        Parsed("sim:/tmp/s?fault=no-reply&fault=other-setting&fault=garbled&fault=busy&fault=ignore-writes").sim;
    EXPECT_TRUE(faults.noReply);
    EXPECT_TRUE(faults.replyOtherSetting);
    EXPECT_TRUE(faults.garbledReply);
    EXPECT_EQ(faults.busySends, 1000U);
    EXPECT_TRUE(faults.ignoreWrites);
}

TEST(UriOptions, EachNumberSetsItsField) {
    const PortSettings serial = Parsed("serial:/dev/ttyS0?timeout=0x1F4&gap=7&baud=19200&data-bits=7&stop-bits=2");
    EXPECT_EQ(serial.line.timeoutMs, 500);
    EXPECT_EQ(serial.line.idleGapMs, 7);
    EXPECT_EQ(serial.line.baud, 19200);
    EXPECT_EQ(serial.line.dataBits, 7);
    EXPECT_EQ(serial.line.stopBits, 2);
    const dorvel::sim::Faults sim =
        Parsed("sim:/tmp/s?fault-setting=122&reply-delay=30&split-reply=3&clamp-writes=99").sim;
    EXPECT_EQ(sim.faultySetting, 122);
    EXPECT_EQ(sim.replyDelayMs, 30U);
    EXPECT_EQ(sim.splitReplyAt, 3U);
    EXPECT_EQ(sim.clampWritesMax, 99);
    // Nothing named: the defaults, which the table shows.
    const PortSettings plain = Parsed("serial:/dev/ttyS0");
    EXPECT_EQ(std::to_string(plain.line.timeoutMs), UriOptionNamed("timeout").fallback);
    EXPECT_EQ(std::to_string(plain.line.baud), UriOptionNamed("baud").fallback);
    EXPECT_EQ(plain.line.idleGapMs, -1);
    EXPECT_EQ(Parsed("sim:/tmp/s").sim.faultySetting, -1);
}

TEST(UriOptions, DefaultsGoUnderTheQuery) {
    const PortSettings settings = Parsed("serial:/dev/ttyS0?baud=4800", "baud=19200&parity=odd&fault=busy");
    EXPECT_EQ(settings.line.baud, 4800);
    EXPECT_EQ(settings.line.parity, Parity::Odd);
    EXPECT_EQ(settings.sim.busySends, 0U);  // not a simulator's: let go
    EXPECT_TRUE(Parsed("sim:/tmp/s?fault=garbled", "fault=busy").sim.garbledReply);
    EXPECT_EQ(Parsed("sim:/tmp/s?fault=garbled", "fault=busy").sim.busySends, 0U);
    EXPECT_EQ(Parsed("sim:/tmp/s", "fault=busy").sim.busySends, 1000U);
}

}  // namespace
}  // namespace dorvel::port
