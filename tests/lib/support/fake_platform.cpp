/*
 * Defines the pause and heap functions of the platform namespace over one mutex-guarded state that
 * FakePlatform reads and steers. Each allocation request takes the next number, and the one
 * matching the planned number gets null. Reset drops that plan, so FailAllocation has to come
 * after it.
 */
#include "tests/lib/support/fake_platform.h"

#include <cstdlib>
#include <mutex>

#include "platform/platform.h"

namespace dorvel {
namespace testing {

namespace {

struct State {
    std::mutex mutex;
    std::vector<uint32_t> pauses;
    int allocations = 0;
    int failAt = 0;  // allocation number that fails, 0 for none
    int live = 0;
};

State &state() {
    static State instance;
    return instance;
}

}  // namespace

void FakePlatform::Reset() {
    State &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.pauses.clear();
    s.allocations = 0;
    // The live count stays, since blocks taken earlier may still be released and would drive it
    // below zero.
    s.failAt = 0;
}

std::vector<uint32_t> FakePlatform::Pauses() {
    State &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.pauses;
}

void FakePlatform::FailAllocation(int n) {
    State &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Turns the relative n into an absolute number: after 4 allocations, n = 2 plans number 6.
    s.failAt = n <= 0 ? 0 : s.allocations + n;
}

int FakePlatform::Allocations() {
    State &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.allocations;
}

int FakePlatform::LiveBlocks() {
    State &s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.live;
}

}  // namespace testing

namespace platform {

void Pause(uint32_t milliseconds) {
    testing::State &s = testing::state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.pauses.push_back(milliseconds);
}

void *Allocate(std::size_t size) {
    testing::State &s = testing::state();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.allocations;
    if (s.allocations == s.failAt) {
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure, so one byte is requested.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++s.live;
    }
    return block;
}

void Release(void *block) {
    if (block == nullptr) {
        return;
    }
    testing::State &s = testing::state();
    std::lock_guard<std::mutex> hold(s.mutex);
    --s.live;
    std::free(block);
}

}  // namespace platform
}  // namespace dorvel
