// The test build's pause and heap: pauses are recorded, not waited, and any
// heap block can be made to fail. Blocks still taken are counted so a test
// can tell that an operation released everything it took.
#ifndef DORVEL_TESTS_SUPPORT_FAKE_PLATFORM_H
#define DORVEL_TESTS_SUPPORT_FAKE_PLATFORM_H

#include <cstdint>
#include <vector>

namespace dorvel {
namespace testing {

class FakePlatform {
public:
    // Forgets the recorded pauses, the counts and any planned failure.
    static void Reset();

    // The pauses asked for since Reset, in milliseconds, in order.
    static std::vector<uint32_t> Pauses();

    // Makes the n-th heap block taken from now on fail (1 for the next one);
    // 0 turns the failure off. Only that one block fails.
    static void FailAllocation(int n);

    // Heap blocks taken since Reset (including one that was made to fail).
    static int Allocations();

    // Blocks taken and not yet released, over the whole process.
    static int LiveBlocks();
};

}  // namespace testing
}  // namespace dorvel

#endif
