// The exports' own rules: engine creation and destruction, the handle
// variable, callback registration and the argument tests that come before
// any work. The ring test serves as the operation that reports progress: it
// reports 10, 30, 50, 70, 90 and 100 and sends three commands.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dorvel.h"
#include "interface/engine.h"
#include "link/port_link.h"
#include "tests/lib/support/fake_platform.h"
#include "tests/lib/support/scripted_port.h"

namespace {

using dorvel::CBuzzerEngine;
using dorvel::testing::Bytes;
using dorvel::testing::FakePlatform;
using dorvel::testing::ScriptedPort;

// Tests that leave the callback alone expect this whole list in this order. Those that remove or
// replace it during the operation cut the list at the percent where that happens.
const std::vector<int32_t> kRingReports = {10, 30, 50, 70, 90, 100};

// Every progress report of a test, from whichever callback received it.
struct Report {
    // 'A' or 'B', for the function that made the record.
    char callback;
    int32_t percent;
    void *user;
};

// Needed to compare whole vectors of reports. The user pointer is compared by address, so a report
// that reaches the right function with another registration's user data still fails.
bool operator==(const Report &a, const Report &b) {
    return a.callback == b.callback && a.percent == b.percent && a.user == b.user;
}

std::ostream &operator<<(std::ostream &out, const Report &r) {
    return out << r.callback << "(" << r.percent << ", " << r.user << ")";
}

// Global because the two callbacks are plain functions. SetUp clears it for each test, and the
// thread started in CallbackA never writes to it.
std::vector<Report> reports;

// What a callback may do to its engine when it is called.
struct CallbackContext {
    // Left null, the callback only records its reports and the percents below have no effect.
    DorvelHandle engine = nullptr;
    // The default of -1 matches no percent that the ring test reports, so an action stays off
    // until a test sets it.
    int32_t unregisterAt = -1;  // percent at which the callback unregisters
    int32_t replaceAt = -1;     // percent at which it registers CallbackB
    int32_t unregisterFromThreadAt = -1;  // percent at which another thread unregisters
    // Must be set whenever replaceAt is, because RegisterCallback refuses null user data and the
    // check in CallbackA would then fail. What it points to must outlive the operation.
    void *replacementUser = nullptr;
};

// Stores the user pointer without reading through it, so tests may register it with the address of
// a plain int.
void DORVEL_CALL CallbackB(int32_t percent, void *user) { reports.push_back({'B', percent, user}); }

// Records first and acts afterwards, so the report that triggers an action is still in the list:
// unregistering at 10 leaves exactly one report. The user data must point to a CallbackContext, as
// it is cast and read on each call.
void DORVEL_CALL CallbackA(int32_t percent, void *user) {
    reports.push_back({'A', percent, user});
    CallbackContext *context = static_cast<CallbackContext *>(user);
    if (context->engine == nullptr) {
        return;
    }
    if (percent == context->unregisterAt) {
        EXPECT_EQ(UnregisterCallback(context->engine), RESULT_OK);
    }
    if (percent == context->unregisterFromThreadAt) {
        DorvelHandle engine = context->engine;
        int32_t result = 0;
        // The thread is joined while the engine is still inside this callback. Unregistering must
        // therefore not wait for the running callback to return, or the test would hang here. The
        // join also has to come before result is read.
        std::thread other([engine, &result] { result = UnregisterCallback(engine); });
        other.join();
        EXPECT_EQ(result, RESULT_OK);
    }
    if (percent == context->replaceAt) {
        // The replacement takes effect with the next report: the current one, already recorded for
        // A, is not repeated to B.
        EXPECT_EQ(RegisterCallback(context->engine, &CallbackB, context->replacementUser), RESULT_OK);
    }
}

std::vector<Report> ReportsOf(char callback, void *user, const std::vector<int32_t> &percents) {
    std::vector<Report> expected;
    for (int32_t percent : percents) {
        expected.push_back({callback, percent, user});
    }
    return expected;
}

// One engine on a scripted port; every heap block taken during the test
// must be back when it ends.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        reports.clear();
        // Taken before Initialize, so the fixture's own engine counts as one block. That is why
        // the tests compare with liveAtStart_ + 1.
        liveAtStart_ = FakePlatform::LiveBlocks();
        engine_ = Initialize(port_.api());
        ASSERT_NE(engine_, nullptr);
    }

    void TearDown() override {
        // Runs before port_ is destroyed, so the table still exists when the engine goes. An
        // engine that a test creates for itself must be finalized in that test, or the block count
        // below fails.
        Finalize(&engine_);
        EXPECT_EQ(engine_, nullptr);
        EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_);
    }

    // With nothing scripted on the port this returns RESULT_OK. It works on the fixture's engine;
    // tests with a second engine call TestBuzzerRing directly.
    int32_t Ring() {
        const BuzzerRingParam ring = {0x01, 0x02};
        return TestBuzzerRing(engine_, &ring);
    }

    // Engines keep the address of this object's table rather than a copy, so it has to outlive
    // them.
    ScriptedPort port_;
    DorvelHandle engine_ = nullptr;
    int liveAtStart_ = 0;
};

// ---------------------------------------------------------------------------
// Initialize and Finalize
// ---------------------------------------------------------------------------

TEST_F(ExportsTest, InitializeWithNullTableGivesNullAndTakesNoBlock) {
    // Both counters are needed: a block taken and released again would leave LiveBlocks unchanged
    // but still raise Allocations.
    const int allocations = FakePlatform::Allocations();
    EXPECT_EQ(Initialize(nullptr), nullptr);
    EXPECT_EQ(FakePlatform::Allocations(), allocations);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);  // the fixture's engine only
}

TEST_F(ExportsTest, NewEngineHoldsTheTableNoCallbackAndNoReply) {
    // The handle is the engine's own address, which lets the tests cast it and look at the
    // members.
    const CBuzzerEngine *engine = static_cast<CBuzzerEngine *>(engine_);
    EXPECT_EQ(engine->m_port, port_.api());
    EXPECT_EQ(engine->m_callback, nullptr);
    EXPECT_EQ(engine->m_receiveBuffer, nullptr);
    EXPECT_EQ(engine->m_receiveLength, 0U);
    EXPECT_TRUE(port_.calls().empty());
}

TEST_F(ExportsTest, InitializeLooksAtNothingInsideTheTable) {
    // Marks the port as unusable before the engine exists. Initialize must still succeed and only
    // store the table.
    port_.api()->Usable = 0;
    DorvelHandle other = Initialize(port_.api());
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(port_.calls().empty());
    // The unusable port shows only at the first port call.
    const BuzzerRingParam ring = {0, 0};
    EXPECT_EQ(TestBuzzerRing(other, &ring), RESULT_FAILURE);
    EXPECT_TRUE(port_.calls().empty());
    Finalize(&other);
}

TEST_F(ExportsTest, InitializeGivesNullWhenTheEngineBlockFails) {
    // Makes the next allocation fail, which is the one for the engine itself.
    FakePlatform::FailAllocation(1);
    EXPECT_EQ(Initialize(port_.api()), nullptr);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
    // Only that block failed: the next Initialize works.
    DorvelHandle other = Initialize(port_.api());
    EXPECT_NE(other, nullptr);
    Finalize(&other);
    EXPECT_EQ(other, nullptr);
}

TEST_F(ExportsTest, FinalizeWithNullAddressOrNullVariableDoesNothing) {
    // Two different nulls: first no variable at all, then a variable that holds no engine.
    Finalize(nullptr);
    DorvelHandle empty = nullptr;
    Finalize(&empty);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
    // The fixture's engine is untouched.
    EXPECT_EQ(Ring(), RESULT_OK);
}

TEST_F(ExportsTest, FinalizeClearsTheVariableAndASecondFinalizeIsHarmless) {
    DorvelHandle engine = Initialize(port_.api());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 2);
    Finalize(&engine);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
    // Harmless because the first call set this variable to null. A copy of the handle kept
    // elsewhere would not have been cleared.
    Finalize(&engine);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
    BuzzerSetting setting = {};
    // Asks for every setting, so that there would be work to do if the null engine were not
    // refused first.
    setting.Flags = 0xFF;
    EXPECT_EQ(GetBuzzerSetting(engine, &setting), RESULT_NULL_ARGUMENT);
    EXPECT_TRUE(port_.calls().empty());
}

TEST_F(ExportsTest, FinalizeReleasesTheReplyAndCallsNoPortFunctionOrCallback) {
    DorvelHandle engine = Initialize(port_.api());
    ASSERT_NE(engine, nullptr);
    CallbackContext context;
    ASSERT_EQ(RegisterCallback(engine, &CallbackA, &context), RESULT_OK);
    port_.ReceiveReturns(0, {0x11, 0x22, 0x33});
    // Called directly to leave a reply stored in the engine: three bytes in a heap block of their
    // own, which Finalize has to release along with the engine.
    ASSERT_EQ(dorvel::ReceiveData(static_cast<CBuzzerEngine *>(engine)), RESULT_OK);
    // Counted after the receive, so any further call could come only from Finalize.
    const std::size_t calls = port_.calls().size();
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 3);  // two engines, one reply
    Finalize(&engine);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
    EXPECT_EQ(port_.calls().size(), calls);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExportsTest, TwoEnginesOnOneTableAreIndependent) {
    DorvelHandle other = Initialize(port_.api());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, engine_);
    CallbackContext context;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);

    // The other engine has no callback of its own.
    const BuzzerRingParam ring = {0x01, 0x02};
    // Three commands go out through the shared port, yet nothing is reported: the callback belongs
    // to engine_, not to the table.
    EXPECT_EQ(TestBuzzerRing(other, &ring), RESULT_OK);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(port_.Commands().size(), 3U);

    // Each keeps its own reply.
    CBuzzerEngine *first = static_cast<CBuzzerEngine *>(engine_);
    CBuzzerEngine *second = static_cast<CBuzzerEngine *>(other);
    // Scripted replies are handed out in order, so the first ReceiveData gets three bytes and the
    // second gets two. The different lengths would show up a buffer shared between the engines.
    port_.ReceiveReturns(0, {0x01, 0x02, 0x03});
    port_.ReceiveReturns(0, {0x04, 0x05});
    ASSERT_EQ(dorvel::ReceiveData(first), RESULT_OK);
    ASSERT_EQ(dorvel::ReceiveData(second), RESULT_OK);
    EXPECT_EQ(Bytes(first->m_receiveBuffer, first->m_receiveBuffer + first->m_receiveLength),
              (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(Bytes(second->m_receiveBuffer, second->m_receiveBuffer + second->m_receiveLength),
              (Bytes{0x04, 0x05}));

    // Destroying one leaves the other working, callback and all.
    Finalize(&other);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('A', &context, kRingReports));
    // Still the reply stored earlier: neither destroying the other engine nor the ring test has
    // replaced it.
    EXPECT_EQ(first->m_receiveLength, 3U);
}

// ---------------------------------------------------------------------------
// Callback registration
// ---------------------------------------------------------------------------

TEST_F(ExportsTest, RegisteredCallbackGetsEveryReportWithItsUserData) {
    CallbackContext context;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('A', &context, kRingReports));
}

enum class NullArgument { Engine, Callback, User };

std::ostream &operator<<(std::ostream &out, NullArgument which) {
    switch (which) {
        case NullArgument::Engine: return out << "null engine";
        case NullArgument::Callback: return out << "null callback";
        case NullArgument::User: return out << "zero user data";
    }
    return out;
}

// Takes the parameter through WithParamInterface, because ExportsTest is already a Test and
// TestWithParam would bring in that base a second time.
class RefusedRegistration : public ExportsTest, public ::testing::WithParamInterface<NullArgument> {};

TEST_P(RefusedRegistration, KeepsTheEarlierRegistration) {
    CallbackContext first;
    CallbackContext second;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &first), RESULT_OK);
    const NullArgument which = GetParam();
    // Exactly one argument is null in each run and the other two are valid, so the refusal can be
    // traced to that one.
    EXPECT_EQ(RegisterCallback(which == NullArgument::Engine ? nullptr : engine_,
                               which == NullArgument::Callback ? nullptr : &CallbackB,
                               which == NullArgument::User ? nullptr : &second),
              RESULT_NULL_ARGUMENT);
    EXPECT_TRUE(port_.calls().empty());
    EXPECT_TRUE(reports.empty());
    // The ring is what proves the rule: if the refused call had stored even part of its arguments,
    // the reports would carry B or the address of second.
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('A', &first, kRingReports));
}

INSTANTIATE_TEST_SUITE_P(EachArgument, RefusedRegistration,
                         ::testing::Values(NullArgument::Engine, NullArgument::Callback, NullArgument::User));

TEST_F(ExportsTest, RefusedFirstRegistrationLeavesNoCallback) {
    EXPECT_EQ(RegisterCallback(engine_, &CallbackB, nullptr), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExportsTest, SecondRegistrationReplacesTheFirst) {
    CallbackContext first;
    int second = 0;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &first), RESULT_OK);
    ASSERT_EQ(RegisterCallback(engine_, &CallbackB, &second), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('B', &second, kRingReports));
}

TEST_F(ExportsTest, UnregisterWithoutCallbackReturnsOk) {
    // Called twice, since unregistering with nothing registered is a success and not an error.
    EXPECT_EQ(UnregisterCallback(engine_), RESULT_OK);
    EXPECT_EQ(UnregisterCallback(engine_), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExportsTest, UnregisterWithNullEngineIsRefusedAndKeepsTheCallback) {
    CallbackContext context;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    EXPECT_EQ(UnregisterCallback(nullptr), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('A', &context, kRingReports));
}

TEST_F(ExportsTest, AfterUnregisterTheOperationReportsNothingAndSendsTheSame) {
    CallbackContext context;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    // Keeps the commands of the run with a callback as the reference. The port goes on collecting,
    // so after the second run the list has six entries and the last three must equal these.
    const std::vector<Bytes> withCallback = port_.Commands();
    ASSERT_EQ(withCallback.size(), 3U);

    ASSERT_EQ(UnregisterCallback(engine_), RESULT_OK);
    reports.clear();
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_TRUE(reports.empty());
    const std::vector<Bytes> all = port_.Commands();
    ASSERT_EQ(all.size(), 6U);
    EXPECT_EQ(std::vector<Bytes>(all.begin() + 3, all.end()), withCallback);

    // A new registration works again after an unregistration.
    int user = 0;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackB, &user), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('B', &user, kRingReports));
}

TEST_F(ExportsTest, CallbackThatUnregistersItselfGetsNoFurtherReport) {
    CallbackContext context;
    context.engine = engine_;
    // The very first report, so the rest of the operation runs without a callback.
    context.unregisterAt = 10;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('A', &context, {10}));
    // The operation went on to the end: all three commands were sent.
    EXPECT_EQ(port_.Commands().size(), 3U);
    EXPECT_EQ(port_.CallsOf(dorvel::testing::PortFunction::Send), 3);
}

TEST_F(ExportsTest, UnregisterFromAnotherThreadStopsTheRemainingReports) {
    CallbackContext context;
    context.engine = engine_;
    // The report at 50 has already been delivered when the other thread unregisters, so it stays
    // in the list and 70, 90 and 100 are missing.
    context.unregisterFromThreadAt = 50;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(reports, ReportsOf('A', &context, {10, 30, 50}));
    EXPECT_EQ(port_.Commands().size(), 3U);
}

TEST_F(ExportsTest, CallbackThatUnregistersItselfLateLeavesTheResultAlone) {
    // A failing operation keeps its result too: the third command fails.
    CallbackContext context;
    context.engine = engine_;
    context.unregisterAt = 30;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    // One result for each send, used in order: two successes, then an error on the third command.
    // The operation must still return that error as RESULT_PORT_ERROR, although its callback has
    // been gone since the report at 30.
    port_.SendReturns(0);
    port_.SendReturns(0);
    port_.SendReturns(0x80000002U);
    EXPECT_EQ(Ring(), RESULT_PORT_ERROR);
    EXPECT_EQ(reports, ReportsOf('A', &context, {10, 30}));
}

TEST_F(ExportsTest, CallbackThatRegistersAnotherHandsOverTheRemainingReports) {
    int second = 0;
    CallbackContext context;
    context.engine = engine_;
    context.replaceAt = 30;
    context.replacementUser = &second;
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    EXPECT_EQ(Ring(), RESULT_OK);
    // One unbroken sequence split between two receivers: A up to and including 30, B from 50 on,
    // with no percent lost or given twice.
    std::vector<Report> expected = ReportsOf('A', &context, {10, 30});
    for (const Report &r : ReportsOf('B', &second, {50, 70, 90, 100})) {
        expected.push_back(r);
    }
    EXPECT_EQ(reports, expected);
}

// ---------------------------------------------------------------------------
// The operations' argument tests
// ---------------------------------------------------------------------------

enum class Operation { Get, Set, Ring };

// Both flags may be set together, and the answer is the same as for either one alone.
struct RefusedCall {
    Operation operation;
    bool nullEngine;
    bool nullRecord;
};

std::ostream &operator<<(std::ostream &out, const RefusedCall &c) {
    // Indexed by the value of Operation, so the names must keep the order Get, Set, Ring of that
    // enum.
    const char *names[] = {"GetBuzzerSetting", "SetBuzzerSetting", "TestBuzzerRing"};
    return out << names[static_cast<int>(c.operation)] << (c.nullEngine ? " null engine" : "")
               << (c.nullRecord ? " null record" : "");
}

class RefusedOperation : public ExportsTest, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(RefusedOperation, ReturnsNullArgumentWithNoPortCallAndNoReport) {
    CallbackContext context;
    // Registered so that a report made before the argument test would be recorded and fail the
    // check below.
    ASSERT_EQ(RegisterCallback(engine_, &CallbackA, &context), RESULT_OK);
    const RefusedCall call = GetParam();
    DorvelHandle engine = call.nullEngine ? nullptr : engine_;

    // A full record of known bytes, every flag set, in a 17-byte block.
    uint8_t block[17];
    // Distinct bytes from A0 upward show a change at any position. The last one is then
    // overwritten with FF.
    for (uint8_t i = 0; i < 17; ++i) {
        block[i] = static_cast<uint8_t>(0xA0 + i);
    }
    block[16] = 0xFF;
    uint8_t before[17];
    std::memcpy(before, block, sizeof block);
    BuzzerSetting setting;
    // Copied as raw bytes, so the record needs to be at least 17 bytes long. The same 17 bytes are
    // compared with the saved copy after the call.
    std::memcpy(&setting, block, sizeof block);
    const BuzzerRingParam ring = {0x05, 0x0A};

    int32_t result = 0;
    switch (call.operation) {
        case Operation::Get:
            result = GetBuzzerSetting(engine, call.nullRecord ? nullptr : &setting);
            break;
        case Operation::Set:
            result = SetBuzzerSetting(engine, call.nullRecord ? nullptr : &setting);
            break;
        case Operation::Ring:
            result = TestBuzzerRing(engine, call.nullRecord ? nullptr : &ring);
            break;
    }
    EXPECT_EQ(result, RESULT_NULL_ARGUMENT);
    EXPECT_TRUE(port_.calls().empty());
    EXPECT_TRUE(reports.empty());
    // A refused call must not wait either: no pause was asked of the platform.
    EXPECT_TRUE(FakePlatform::Pauses().empty());
    EXPECT_EQ(std::memcmp(&setting, before, sizeof before), 0);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
}

// Nine runs: for each of the three operations the engine alone, the record alone, and both are
// null.
INSTANTIATE_TEST_SUITE_P(
    EachOperation, RefusedOperation,
    ::testing::Values(RefusedCall{Operation::Get, true, false}, RefusedCall{Operation::Get, false, true},
                      RefusedCall{Operation::Get, true, true}, RefusedCall{Operation::Set, true, false},
                      RefusedCall{Operation::Set, false, true}, RefusedCall{Operation::Set, true, true},
                      RefusedCall{Operation::Ring, true, false}, RefusedCall{Operation::Ring, false, true},
                      RefusedCall{Operation::Ring, true, true}));

TEST_F(ExportsTest, EngineIsUsableAfterARefusedCall) {
    // A refused call must leave nothing behind in the engine that would disturb the next
    // operation, which sends its usual three commands.
    EXPECT_EQ(TestBuzzerRing(engine_, nullptr), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(Ring(), RESULT_OK);
    EXPECT_EQ(port_.Commands().size(), 3U);
}

}  // namespace
