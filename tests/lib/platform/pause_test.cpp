#include <chrono>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(PlatformPause, LastsAtLeastWhatWasAsked) {
    const auto start = std::chrono::steady_clock::now();
    dorvel::platform::Pause(500);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 500);
    // A deadline against a pause in the wrong unit, not a measure of speed.
    EXPECT_LT(elapsed, 10000);
}

TEST(PlatformHeap, ZeroSizeStillGivesABlock) {
    void *block = dorvel::platform::Allocate(0);
    EXPECT_NE(block, nullptr);
    dorvel::platform::Release(block);
    dorvel::platform::Release(nullptr);
}

}  // namespace
