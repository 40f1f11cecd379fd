// ReceiveData: the previous reply discarded first, then the bytes of the
// first Receive call that delivers any, at most sixteen calls, and a port
// that claims more bytes than fit its buffer.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/result_codes.h"
#include "tests/lib/link/link_fixture.h"

namespace dorvel {
namespace testing {
namespace {

// Scripts of port answers are built with Step, Claims, Repeat and Then, paired in four case lists
// with the expected result, call count and reply, and run by the one ReceiveScript test. The
// fixture tests after it cover what such a script cannot express: a port that becomes unusable, an
// engine without a port table, and failing allocations. Many scripts queue one more good answer
// than should be used, so a call too many shows up in the count or the reply. Block counts rest on
// one block staying live for the engine itself, plus one while a reply is held.
constexpr uint32_t kOk = 0;
// Leads to another call only when no byte came with it; with bytes it ends the receive as a reply,
// just as status 0 does.
constexpr uint32_t kNothingYet = 0x80000003U;

// Gives consecutive values, so a shifted or lost byte shows in a comparison. Pattern(12, 0x30)
// runs from 0x30 to 0x3B, and Pattern(128, 0x80) ends exactly at 0xFF.
Bytes Pattern(std::size_t size, uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Shares no value with the replies expected in the case lists, so leftovers of the earlier reply
// cannot pass for a new one.
const Bytes kPrevious = {0xEE, 0xEF, 0xF0};
const Bytes kTwelve = Pattern(12, 0x30);

struct ReceiveStep {
    uint32_t status;
    Bytes bytes;
    uint32_t claimed;  // the count the port stores
};

// An honest port: the claimed count is the number of bytes delivered, and leaving out the bytes
// claims 0.
ReceiveStep Step(uint32_t status, const Bytes &bytes = {}) {
    return {status, bytes, static_cast<uint32_t>(bytes.size())};
}
// Sets the claimed count apart from the bytes, for a port that reports more than it wrote.
ReceiveStep Claims(uint32_t status, const Bytes &bytes, uint32_t claimed) { return {status, bytes, claimed}; }

std::vector<ReceiveStep> Repeat(int times, const ReceiveStep &step) {
    return std::vector<ReceiveStep>(static_cast<std::size_t>(times), step);
}

// Works on its own copy of the steps. Then(Repeat(3, a), {b}) gives four steps, with b answering
// the fourth call.
std::vector<ReceiveStep> Then(std::vector<ReceiveStep> steps, std::initializer_list<ReceiveStep> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

struct ReceiveCase {
    std::string name;
    std::vector<ReceiveStep> script;
    int32_t result;
    // Counts the calls of the receive under test only; the test adds 1 for the call that fetched
    // the earlier reply.
    int calls;
    Bytes reply;  // what the receive buffer holds afterwards
};

std::ostream &operator<<(std::ostream &out, const ReceiveCase &c) { return out << c.name; }

// LinkTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReceiveScript : public LinkTest, public ::testing::WithParamInterface<ReceiveCase> {};

// Every row starts with an earlier reply in the buffer, which must be gone
// whatever the result; every Receive call is given 128 bytes, a count of 0
// and the timeout -1; the link never pauses and never sends.
TEST_P(ReceiveScript, Runs) {
    const ReceiveCase &c = GetParam();
    port_.ReceiveReturns(kOk, kPrevious);
    ASSERT_EQ(ReceiveData(engine_), RESULT_OK);
    ASSERT_EQ(Reply(), kPrevious);
    for (const ReceiveStep &step : c.script) {
        port_.ReceiveClaims(step.status, step.bytes, step.claimed);
    }
    // Taken while the engine block and the old reply are live. A failed receive must end one below
    // this number, and a successful one exactly on it, since the new reply takes the old one's
    // place.
    const int blocksBefore = FakePlatform::LiveBlocks();

    EXPECT_EQ(ReceiveData(engine_), c.result);
    EXPECT_EQ(Reply(), c.reply);
    // Reply() gives no bytes for a null buffer whatever the length says, so a stale length or a
    // leftover empty block would go unseen without this check and the next.
    EXPECT_EQ(engine_->m_receiveLength, c.reply.size());
    EXPECT_EQ(engine_->m_receiveBuffer == nullptr, c.reply.empty());
    // The old reply went, the work block went, only a new reply stays.
    EXPECT_EQ(FakePlatform::LiveBlocks(), blocksBefore - 1 + (c.reply.empty() ? 0 : 1));

    ASSERT_EQ(port_.CallsOf(PortFunction::Receive), 1 + c.calls);
    // The total equals the Receive count, which proves that no other port function was recorded.
    EXPECT_EQ(port_.calls().size(), static_cast<std::size_t>(1 + c.calls));
    for (const PortCall &call : port_.calls()) {
        EXPECT_EQ(call.size, 128U);
        EXPECT_EQ(call.timeout, -1);
        // The link must clear the count before each call, or a port that returns without storing
        // one would leave an old count to be read as new bytes.
        EXPECT_EQ(call.countOnEntry, 0U);
    }
    EXPECT_TRUE(FakePlatform::Pauses().empty());
}

// A reply of 128 bytes fills the port's buffer and is still accepted; 129 is refused in
// Overclaims. With fifteen empty answers first, the bytes arrive on call 16, the last one allowed.
std::vector<ReceiveCase> Replies() {
    return {
        {"BytesWithStatusZero", {Step(kOk, kTwelve)}, RESULT_OK, 1, kTwelve},
        {"BytesWithNothingYet", {Step(kNothingYet, kTwelve)}, RESULT_OK, 1, kTwelve},
        {"OneByte", {Step(kOk, {0x06})}, RESULT_OK, 1, {0x06}},
        {"ExactlyWhatFits", {Step(kOk, Pattern(128, 0))}, RESULT_OK, 1, Pattern(128, 0)},
        {"ThreeNothingYetThenTwelveBytes", Then(Repeat(3, Step(kNothingYet)), {Step(kNothingYet, kTwelve)}),
         RESULT_OK, 4, kTwelve},
        {"FifteenNothingYetThenBytesWithStatusZero", Then(Repeat(15, Step(kNothingYet)), {Step(kOk, kTwelve)}),
         RESULT_OK, 16, kTwelve},
        {"FifteenNothingYetThenBytesWithNothingYet",
         Then(Repeat(15, Step(kNothingYet)), {Step(kNothingYet, kTwelve)}), RESULT_OK, 16, kTwelve},
        // Once a byte has arrived the port is not asked again.
        {"ThreeBytesThenNineMore", {Step(kOk, {0x01, 0x02, 0x03}), Step(kOk, Pattern(9, 0x04))}, RESULT_OK, 1,
         {0x01, 0x02, 0x03}},
        {"ThreeBytesWithNothingYetThenNineMore",
         {Step(kNothingYet, {0x01, 0x02, 0x03}), Step(kOk, Pattern(9, 0x04))}, RESULT_OK, 1, {0x01, 0x02, 0x03}},
    };
}

// Two ways lead to RESULT_NO_REPLY: status 0 without a byte ends the receive at once, even on the
// first call, while "nothing yet" does so only after sixteen calls.
std::vector<ReceiveCase> NoReplies() {
    return {
        {"StatusZeroWithoutAByte", {Step(kOk), Step(kOk, kTwelve)}, RESULT_NO_REPLY, 1, {}},
        {"TwoNothingYetThenStatusZeroWithoutAByte", Then(Repeat(2, Step(kNothingYet)), {Step(kOk), Step(kOk, kTwelve)}),
         RESULT_NO_REPLY, 3, {}},
        // No seventeenth call, although it would have delivered.
        {"SixteenNothingYet", Then(Repeat(16, Step(kNothingYet)), {Step(kOk, kTwelve)}), RESULT_NO_REPLY, 16, {}},
        {"FifteenNothingYetThenStatusZeroWithoutAByte", Then(Repeat(15, Step(kNothingYet)), {Step(kOk)}),
         RESULT_NO_REPLY, 16, {}},
    };
}

// A failure status ends the receive at once and drops what came with it.
std::vector<ReceiveCase> StatusFailures() {
    std::vector<ReceiveCase> cases;
    // 0x80000007 (busy) means nothing to Receive: a failure like the others.
    for (const StatusRow &row : FailureStatusesBut(kNothingYet)) {
        const std::string name = "Status" + Hex(row.status);
        cases.push_back({name + "NoByte", {Step(row.status), Step(kOk, kTwelve)}, row.result, 1, {}});
        cases.push_back({name + "WithBytes", {Step(row.status, kTwelve)}, row.result, 1, {}});
        cases.push_back({name + "AfterNothingYet", Then(Repeat(2, Step(kNothingYet)), {Step(row.status, kTwelve)}),
                         row.result, 3, {}});
    }
    return cases;
}

// A port that claims more bytes than fit its buffer has failed.
std::vector<ReceiveCase> Overclaims() {
    // Only 128 bytes really exist, so trusting the claim would read past them. 0x80000000 and
    // 0xFFFFFFFF are negative as signed 32-bit numbers and would slip through a signed comparison
    // with 128.
    const Bytes full = Pattern(128, 0x80);
    return {
        {"ClaimsOneMoreThanFits", {Claims(kOk, full, 129)}, RESULT_PORT_ERROR, 1, {}},
        {"ClaimsOneMoreWithNothingYet", {Claims(kNothingYet, full, 129)}, RESULT_PORT_ERROR, 1, {}},
        {"ClaimsFarMore", {Claims(kOk, full, 0xFFFFFFFFU)}, RESULT_PORT_ERROR, 1, {}},
        {"ClaimsFarMoreWithFewBytes", {Claims(kOk, {0x01, 0x02}, 0x80000000U)}, RESULT_PORT_ERROR, 1, {}},
        {"ClaimsMoreAfterNothingYet", Then(Repeat(2, Step(kNothingYet)), {Claims(kOk, full, 200)}),
         RESULT_PORT_ERROR, 3, {}},
        // A failure status keeps its own translation whatever it claims.
        {"OutOfMemoryStatusClaimingMore", {Claims(0x80000004U, full, 200)}, RESULT_OUT_OF_MEMORY, 1, {}},
        {"CommunicationStatusClaimingMore", {Claims(0x80000009U, full, 0xFFFFFFFFU)}, RESULT_COMMUNICATION_ERROR, 1,
         {}},
        {"UnknownStatusClaimingMore", {Claims(0x8000000BU, full, 129)}, RESULT_FAILURE, 1, {}},
    };
}

// GoogleTest needs names that are unique within a suite and free of spaces and punctuation, so
// case names must keep to that form. They appear as Replies/ReceiveScript.Runs/OneByte.
std::string CaseName(const ::testing::TestParamInfo<ReceiveCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Replies, ReceiveScript, ::testing::ValuesIn(Replies()), CaseName);
INSTANTIATE_TEST_SUITE_P(NoReplies, ReceiveScript, ::testing::ValuesIn(NoReplies()), CaseName);
INSTANTIATE_TEST_SUITE_P(StatusFailures, ReceiveScript, ::testing::ValuesIn(StatusFailures()), CaseName);
INSTANTIATE_TEST_SUITE_P(Overclaims, ReceiveScript, ::testing::ValuesIn(Overclaims()), CaseName);

// ---------------------------------------------------------------------------
// Failures before or around the port calls
// ---------------------------------------------------------------------------

using ReceiveDataTest = LinkTest;

// Puts an earlier reply into the buffer.
void HoldPreviousReply(ScriptedPort &port, CBuzzerEngine *engine) {
    port.ReceiveReturns(kOk, kPrevious);
    // A failed ASSERT in a helper leaves only the helper, and the calling test runs on. The helper
    // uses up one Receive call, so the call counts in its callers start from 1.
    ASSERT_EQ(ReceiveData(engine), RESULT_OK);
    ASSERT_EQ(engine->m_receiveLength, kPrevious.size());
}

TEST_F(ReceiveDataTest, UnusablePortDiscardsThePreviousReplyAndMakesNoCall) {
    HoldPreviousReply(port_, engine_);
    port_.api()->Usable = 0;
    port_.ReceiveReturns(kOk, kTwelve);
    EXPECT_EQ(ReceiveData(engine_), RESULT_FAILURE);
    EXPECT_EQ(engine_->m_receiveBuffer, nullptr);
    EXPECT_EQ(engine_->m_receiveLength, 0U);
    // The one call is the helper's. The block count below leaves room for the engine alone, so the
    // old reply was released although the receive failed.
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 1);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
}

TEST_F(ReceiveDataTest, PortTurningUnusableBetweenCallsEndsTheReceive) {
    port_.ReceiveReturns(kNothingYet);
    port_.ReceiveReturns(kNothingYet);
    port_.ReceiveReturns(kOk, kTwelve);
    // The port is checked again before each call, not just at the start: the third answer holds
    // twelve bytes but is never fetched, and the result is RESULT_FAILURE, not RESULT_NO_REPLY.
    port_.UnusableAfter(2);
    EXPECT_EQ(ReceiveData(engine_), RESULT_FAILURE);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 2);
    EXPECT_TRUE(Reply().empty());
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
}

TEST_F(ReceiveDataTest, NoPortTableIsRefusedAfterThePreviousReplyIsDiscarded) {
    CBuzzerEngine unbound;
    // Must come from the platform allocator, because ReceiveData releases this block itself before
    // it notices that there is no port table.
    unbound.m_receiveBuffer = static_cast<uint8_t *>(platform::Allocate(4));
    ASSERT_NE(unbound.m_receiveBuffer, nullptr);
    unbound.m_receiveLength = 4;
    EXPECT_EQ(ReceiveData(&unbound), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(unbound.m_receiveBuffer, nullptr);
    EXPECT_EQ(unbound.m_receiveLength, 0U);
    EXPECT_EQ(ReceiveData(nullptr), RESULT_NULL_ARGUMENT);
    EXPECT_TRUE(port_.calls().empty());
}

TEST_F(ReceiveDataTest, WorkBlockFailureGivesOutOfMemoryWithNoCall) {
    HoldPreviousReply(port_, engine_);
    port_.ReceiveReturns(kOk, kTwelve);
    // Counting starts here, not at the start of the test: the helper's receive has already taken
    // blocks.
    FakePlatform::FailAllocation(1);
    EXPECT_EQ(ReceiveData(engine_), RESULT_OUT_OF_MEMORY);
    EXPECT_TRUE(Reply().empty());
    EXPECT_EQ(engine_->m_receiveBuffer, nullptr);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 1);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
}

TEST_F(ReceiveDataTest, ReplyBlockFailureGivesOutOfMemoryAndReleasesTheWorkBlock) {
    HoldPreviousReply(port_, engine_);
    port_.ReceiveReturns(kOk, kTwelve);
    FakePlatform::FailAllocation(2);  // the work block comes first
    EXPECT_EQ(ReceiveData(engine_), RESULT_OUT_OF_MEMORY);
    EXPECT_TRUE(Reply().empty());
    EXPECT_EQ(engine_->m_receiveBuffer, nullptr);
    // One call from the helper and one from this receive: the port had delivered before the reply
    // block failed, and those bytes are lost.
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 2);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
}

TEST_F(ReceiveDataTest, ReplyBlockFailureAfterNothingYetStopsAtThatCall) {
    for (int i = 0; i < 3; ++i) {
        port_.ReceiveReturns(kNothingYet);
    }
    port_.ReceiveReturns(kNothingYet, kTwelve);
    port_.ReceiveReturns(kOk, kTwelve);
    // The work block is taken once for the whole receive, not once per call, so the second
    // allocation is still the reply block after three empty answers.
    FakePlatform::FailAllocation(2);
    EXPECT_EQ(ReceiveData(engine_), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 4);
    EXPECT_TRUE(Reply().empty());
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 1);
}

TEST_F(ReceiveDataTest, TakesTwoBlocksAndKeepsOnlyTheReply) {
    const int allocations = FakePlatform::Allocations();
    port_.ReceiveReturns(kOk, kTwelve);
    EXPECT_EQ(ReceiveData(engine_), RESULT_OK);
    // One work block and one reply block. Only the latter stays live beside the engine, which
    // makes liveAtStart_ + 2; keeping the old reply after the second receive would make it 3.
    EXPECT_EQ(FakePlatform::Allocations(), allocations + 2);
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 2);
    // The next reply replaces this one; the engine's end releases the last.
    port_.ReceiveReturns(kOk, {0x42});
    EXPECT_EQ(ReceiveData(engine_), RESULT_OK);
    EXPECT_EQ(Reply(), (Bytes{0x42}));
    EXPECT_EQ(FakePlatform::LiveBlocks(), liveAtStart_ + 2);
}

}  // namespace
}  // namespace testing
}  // namespace dorvel
