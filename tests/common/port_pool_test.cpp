// The pool of port functions: each slot's functions reach its own port and
// no other, a free slot's functions say the port is unusable, an exception
// a port lets out becomes a device error, and a slot given back is taken
// again.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "dorvel_common/port_pool.h"
#include "dorvel_port_status.h"

namespace dorvel::common {
namespace {

// A port that answers each call with its own number, or throws.
class NumberedPort : public PooledPort {
public:
    // The number serves as the status of every call, so a result of 22 shows which port was
    // reached.
    explicit NumberedPort(uint32_t number) : number_(number) {}
    bool throws = false;

    uint32_t BeforeSend() override { return Answer(); }
    uint32_t Send(const uint8_t *, uint32_t count, uint32_t *written) override {
        *written = count;
        return Answer();
    }
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        buffer[0] = static_cast<uint8_t>(number_);
        *received = capacity > 0 ? 1 : 0;
        return Answer();
    }

private:
    // The one exit of all three overrides, so setting throws makes each of them fail. Send and
    // Receive fill in their outputs before calling it.
    uint32_t Answer() const {
        if (throws) {
            throw std::runtime_error("the port failed");
        }
        return number_;
    }
    uint32_t number_;
};

TEST(PortPool, EachSlotsFunctionsCallItsOwnPort) {
    NumberedPort first(11);
    NumberedPort second(22);
    PortApi firstApi{};
    PortApi secondApi{};
    // Declared after the ports, so the slots are destroyed first and do not outlive the ports they
    // refer to.
    PortSlot firstSlot;
    PortSlot secondSlot;
    ASSERT_TRUE(firstSlot.Take(first, firstApi));
    ASSERT_TRUE(secondSlot.Take(second, secondApi));
    EXPECT_NE(firstSlot.index(), secondSlot.index());
    // The functions carry no context argument, so two slots can only be told apart by having
    // different function addresses.
    EXPECT_NE(firstApi.Send, secondApi.Send);
    EXPECT_EQ(firstApi.BeforeSend(), 11U);
    EXPECT_EQ(secondApi.BeforeSend(), 22U);
    const uint8_t data[3] = {1, 2, 3};
    uint32_t written = 0;
    EXPECT_EQ(secondApi.Send(data, 3, &written, -1), 22U);
    EXPECT_EQ(written, 3U);
    uint8_t buffer[4] = {};
    uint32_t received = 0;
    EXPECT_EQ(firstApi.Receive(buffer, 4, &received, -1), 11U);
    EXPECT_EQ(buffer[0], 11);
    EXPECT_EQ(received, 1U);

    // The slot is still held here, so the expected code is the device error and not the one for an
    // unusable port.
    second.throws = true;
    EXPECT_EQ(secondApi.BeforeSend(), kPortDeviceError);
    EXPECT_EQ(secondApi.Send(data, 3, &written, -1), kPortDeviceError);
    EXPECT_EQ(secondApi.Receive(buffer, 4, &received, -1), kPortDeviceError);

    // Given back: its functions reach no port.
    secondSlot.Release();
    EXPECT_FALSE(secondSlot.held());
    // A slot object that holds nothing reports SlotCount() as its index.
    EXPECT_EQ(secondSlot.index(), SlotCount());
    // secondApi still has the function pointers from Take; they stay callable after the release
    // and only their answer changes.
    EXPECT_EQ(secondApi.BeforeSend(), kPortUnusable);
    EXPECT_EQ(secondApi.Send(data, 3, &written, -1), kPortUnusable);
    EXPECT_EQ(secondApi.Receive(buffer, 4, &received, -1), kPortUnusable);
}

TEST(PortPool, EverySlotIsTakenOnceAndAFreedOneIsTakenAgain) {
    EXPECT_EQ(SlotCount(), pool::kSlotsPerPart * pool::Parts());
    // Counted at run time instead of assuming an empty pool. At least two are needed because
    // slots[1] is used below.
    const size_t free = FreeSlots();
    ASSERT_GE(free, 2U);
    std::vector<std::unique_ptr<NumberedPort>> ports;
    // Each slot is held by pointer, so a single one can be destroyed later while the others stay
    // taken.
    std::vector<std::unique_ptr<PortSlot>> slots;
    std::vector<PortApi> apis(free);
    std::set<size_t> taken;
    for (size_t i = 0; i < free; ++i) {
        ports.push_back(std::make_unique<NumberedPort>(static_cast<uint32_t>(i)));
        slots.push_back(std::make_unique<PortSlot>());
        ASSERT_TRUE(slots.back()->Take(*ports.back(), apis[i])) << i;
        taken.insert(slots.back()->index());
    }
    // A set drops duplicates, so equal sizes mean that no index was handed out twice.
    EXPECT_EQ(taken.size(), free);
    EXPECT_EQ(FreeSlots(), 0U);
    NumberedPort extra(99);
    PortApi extraApi{};
    PortSlot extraSlot;
    EXPECT_FALSE(extraSlot.Take(extra, extraApi));
    // A failed Take leaves the table of functions as it was, here still zeroed.
    EXPECT_EQ(extraApi.Send, nullptr);
    // Samples at most seven slots across the range: with 64 free the step is 10, giving 0, 10 and
    // so on up to 60. Port i answers i.
    for (size_t i = 0; i < free; i += free / 7 + 1) {
        EXPECT_EQ(apis[i].BeforeSend(), i);
    }

    const size_t freed = slots[1]->index();
    // Destroying the slot object gives its slot back without a call to Release. It is then the
    // only free one, so extraSlot must receive the same index.
    slots[1].reset();
    EXPECT_EQ(FreeSlots(), 1U);
    ASSERT_TRUE(extraSlot.Take(extra, extraApi));
    EXPECT_EQ(extraSlot.index(), freed);
    EXPECT_EQ(extraApi.BeforeSend(), 99U);
    // Empties every remaining slot while the ports still exist, so the last check can expect the
    // count the test started with.
    slots.clear();
    extraSlot.Release();
    EXPECT_EQ(FreeSlots(), free);
}

}  // namespace
}  // namespace dorvel::common
