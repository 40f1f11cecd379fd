// Many ports open at once, each with port functions of its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port_test_support.h"

namespace dorvel_port_test {
namespace {

// Raises the soft descriptor limit to at least wanted (each simulator port
// holds its state file open); false when the hard limit is lower.
bool AllowDescriptors(rlim_t wanted) {
    // The new limit holds for the whole process and outlasts the test. A soft limit that is
    // already high enough is left alone, never lowered.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur >= wanted) {
        return true;
    }
    // An unlimited hard limit is a special value, so it is asked for by name before the
    // comparison.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        return false;
    }
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Closes its ports on every way out of a test, also when an ASSERT returns early. A port closed by
// hand must therefore be taken out of the list first.
struct OpenPorts {
    std::vector<DorvelPort *> ports;
    ~OpenPorts() {
        for (DorvelPort *port : ports) {
            dorvel_port_close(port);
        }
    }
};

// Receive has no parameter that names a port, so the function itself must tell which port is
// meant. That is why 1500 open ports need 1500 different functions.
TEST(ManyPorts, MoreThan1024OpenAtOnceEachReadsItsOwnSimulator) {
    constexpr unsigned kCount = 1500;
    ASSERT_TRUE(AllowDescriptors(kCount + 64));
    ScratchDir dir;
    // Declared after dir and so destroyed before it: the ports are closed while their state files'
    // folder still exists.
    OpenPorts open;
    std::set<PortReceiveFn> receives;
    for (unsigned i = 0; i < kCount; ++i) {
        const std::string state = dir.File("state" + std::to_string(i));
        // Each simulator gets a number of its own, 120 for port 3, so an answer from the wrong
        // port shows.
        WriteFile(state, "123 " + std::to_string(i * 40) + "\n");
        DorvelPort *port = nullptr;
        ASSERT_EQ(dorvel_port_open(("sim:" + state).c_str(), nullptr, &port), DORVEL_PORT_OK)
            << i << ": " << dorvel_port_last_error();
        open.ports.push_back(port);
        receives.insert(dorvel_port_api(port)->Receive);
    }
    EXPECT_EQ(receives.size(), kCount);
    // Every engine at once, each on its own port, read in reverse order.
    std::vector<DorvelHandle> engines;
    for (DorvelPort *port : open.ports) {
        engines.push_back(Initialize(dorvel_port_api(port)));
        ASSERT_NE(engines.back(), nullptr);
    }
    // The test comes before the decrement, so the body sees 1499 down to 0 and the unsigned index
    // is not used after it wraps.
    for (unsigned i = kCount; i-- > 0;) {
        BuzzerSetting setting{};
        setting.Flags = 0x10;
        ASSERT_EQ(GetBuzzerSetting(engines[i], &setting), RESULT_OK) << i;
        EXPECT_EQ(setting.Value[4], i * 40) << i;
    }
    // The engines end here, before the destructor of open closes the ports they use.
    for (DorvelHandle &engine : engines) {
        Finalize(&engine);
    }
}

// Fills every slot, so the next open must fail with a null port and the exact message. Once one
// port is closed its slot is the only free one, and the new port must get the same Receive
// function.
TEST(ManyPorts, BeyondThePoolTheLimitIsSaidAndAClosedPortsSlotIsTakenAgain) {
    constexpr unsigned kPool = DORVEL_PORT_POOL_SLOTS;
    if (!AllowDescriptors(kPool + 64)) {
        GTEST_SKIP() << "the hard descriptor limit is below " << kPool + 64;
    }
    ScratchDir dir;
    OpenPorts open;
    for (unsigned i = 0; i < kPool; ++i) {
        DorvelPort *port = nullptr;
        ASSERT_EQ(dorvel_port_open(("sim:" + dir.File(std::to_string(i))).c_str(), nullptr, &port), DORVEL_PORT_OK)
            << i << ": " << dorvel_port_last_error();
        open.ports.push_back(port);
    }
    const std::string one_more = "sim:" + dir.File("one-more");
    DorvelPort *port = nullptr;
    EXPECT_EQ(dorvel_port_open(one_more.c_str(), nullptr, &port), DORVEL_PORT_ERR_LIMIT);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(dorvel_port_last_error(), one_more + ": already " + std::to_string(kPool) + " ports open in this process, the most there can be");
    // Read before the close, as the port must not be used afterwards.
    const PortReceiveFn freed = dorvel_port_api(open.ports[100])->Receive;
    EXPECT_EQ(dorvel_port_close(open.ports[100]), DORVEL_PORT_OK);
    open.ports.erase(open.ports.begin() + 100);
    ASSERT_EQ(dorvel_port_open(one_more.c_str(), nullptr, &port), DORVEL_PORT_OK);
    open.ports.push_back(port);
    EXPECT_EQ(dorvel_port_api(port)->Receive, freed);
}

}  // namespace
}  // namespace dorvel_port_test
