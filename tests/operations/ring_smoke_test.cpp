/*
 * Runs one engine over a scripted port from Initialize to Finalize, holds the bytes sent by a
 * single TestBuzzerRing call against three exact commands, and checks that no platform block is
 * left alive.
 */
#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"
#include "tests/support/scripted_port.h"

namespace {

using dorvel::testing::Bytes;

TEST(RingSmoke, SendsThreeCommands) {
    dorvel::testing::ScriptedPort port;
    DorvelHandle engine = Initialize(port.api());
    ASSERT_NE(engine, nullptr);
    const BuzzerRingParam ring = {0x05, 0x0A};
    EXPECT_EQ(TestBuzzerRing(engine, &ring), RESULT_OK);
    // The two ring parameters return as the last bytes of the middle command.
    const std::vector<Bytes> expected = {
        {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00},
        {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, 0x05, 0x0A},
        {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00},
    };
    EXPECT_EQ(port.Commands(), expected);
    Finalize(&engine);
    EXPECT_EQ(dorvel::testing::FakePlatform::LiveBlocks(), 0);
}

}  // namespace
