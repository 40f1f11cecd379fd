// SendData: one command out through BeforeSend and Send, with the busy
// retries, the pause before each retry, the bound on calls that move no
// byte, and a port that claims more bytes than it was given.
#include <cstddef>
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

// The eleven bytes matter to the rows below: scripted counts such as 4 and 7, or eleven times 1,
// add up to exactly this length. Change the length and those counts, and the overclaiming 12, have
// to change with it.
const Bytes kCommand = {0x1B, 0x28, 0x43, 0x05, 0x00, 0x02, 0x77, 0x10, 0x27, 0x1B, 0x21};
// Put into the written argument before a call. It differs from 0 and from the command's length, so
// a store on a failing path shows up even if the value stored is 0 or a partial count.
constexpr uint32_t kUntouched = 0xDEADBEEFU;
constexpr uint32_t kOk = 0;
constexpr uint32_t kBusy = 0x80000007U;
constexpr uint32_t kAll = kAcceptAll;

// One scripted answer of the port's Send. Status and count are independent: a busy or failing call
// may still report bytes taken. With storesCount false the count is not used, and Runs takes the
// call as having moved nothing.
struct SendStep {
    uint32_t status;
    uint32_t count;
    bool storesCount;
};

SendStep Ok(uint32_t count) { return {kOk, count, true}; }
SendStep Busy(uint32_t count) { return {kBusy, count, true}; }
SendStep Fails(uint32_t status, uint32_t count) { return {status, count, true}; }
SendStep StoresNothing(uint32_t status) { return {status, 0, false}; }

std::vector<SendStep> Repeat(int times, SendStep step) {
    return std::vector<SendStep>(static_cast<std::size_t>(times), step);
}

// Flattens the parts in order. A braced single step such as {Ok(3)} becomes a one-element part, so
// it can stand between two Repeat runs.
std::vector<SendStep> Join(std::initializer_list<std::vector<SendStep>> parts) {
    std::vector<SendStep> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One row of the table. The script may hold more steps than sends: the surplus shows that SendData
// stopped by itself and not because the answers ran out. The name becomes part of the test's name,
// so it has to be unique within its suite and made of letters and digits.
struct SendCase {
    std::string name;
    std::vector<SendStep> script;
    int32_t result;
    int sends;   // Send calls made
    int pauses;  // 500 ms pauses taken
};

// GoogleTest prints the parameter of a failing test through this operator; without it the row
// would appear as a dump of raw bytes.
std::ostream &operator<<(std::ostream &out, const SendCase &c) { return out << c.name; }

class SendScript : public LinkTest, public ::testing::WithParamInterface<SendCase> {};

// Runs the script and checks, besides the row's own figures, what holds for
// every send: BeforeSend once and first; each Send given the bytes not yet
// accounted for, a count of 0 and the timeout -1; a pause of 500 ms before
// exactly the calls that follow a busy status and none after the last call;
// written set on success only.
TEST_P(SendScript, Runs) {
    const SendCase &c = GetParam();
    for (const SendStep &step : c.script) {
        // A step without a count needs its own port call, because queueing a count of 0 would test
        // a port that writes 0, not one that leaves the caller's variable alone.
        if (step.storesCount) {
            port_.SendReturns(step.status, step.count);
        } else {
            port_.SendStoresNothing(step.status);
        }
    }
    uint32_t written = kUntouched;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written), c.result);
    // Success reports the whole command, 11, however many calls it took. A failure leaves the
    // marker even when the port had already taken some bytes.
    EXPECT_EQ(written, c.result == RESULT_OK ? kCommand.size() : kUntouched);

    ASSERT_FALSE(port_.calls().empty());
    EXPECT_EQ(port_.calls().front().function, PortFunction::BeforeSend);
    EXPECT_EQ(port_.CallsOf(PortFunction::BeforeSend), 1);
    EXPECT_EQ(port_.CallsOf(PortFunction::Receive), 0);
    const std::vector<PortCall> sends = SendCalls();
    // Stops here on a mismatch, since the loop below indexes by call number. The next assertion
    // does the same for the script, which has to hold a step for each call made.
    ASSERT_EQ(static_cast<int>(sends.size()), c.sends);
    ASSERT_LE(sends.size(), c.script.size());

    // Bytes accounted for so far, worked out from the script alone, so that the expected size and
    // data don't depend on SendData's own arithmetic.
    uint32_t offset = 0;
    for (std::size_t k = 0; k < sends.size(); ++k) {
        SCOPED_TRACE("Send call " + std::to_string(k + 1));
        const uint32_t outstanding = static_cast<uint32_t>(kCommand.size()) - offset;
        EXPECT_EQ(sends[k].size, outstanding);
        EXPECT_EQ(sends[k].data, Bytes(kCommand.begin() + static_cast<std::ptrdiff_t>(offset), kCommand.end()));
        EXPECT_EQ(sends[k].timeout, -1);
        // The count has to be reset before each call. Otherwise a port that stores nothing would
        // seem to repeat the count of the call before.
        EXPECT_EQ(sends[k].countOnEntry, 0U);
        const bool pausedBefore = k > 0 && c.script[k - 1].status == kBusy;
        // pausesAtSend_ holds the running total of pauses at the moment of each Send, so each
        // entry is the one before plus at most one. For {Busy(4), Ok(7)} the entries are 0 and 1,
        // which places the pause between the two calls.
        EXPECT_EQ(pausesAtSend_[k], (k == 0 ? 0U : pausesAtSend_[k - 1]) + (pausedBefore ? 1U : 0U));
        const SendStep &step = c.script[k];
        // A step without a count moves nothing, kAll stands for whatever was still outstanding,
        // and other counts are taken as written. After Ok(4), for instance, kAll means 7.
        const uint32_t moved = !step.storesCount ? 0 : step.count == kAll ? outstanding : step.count;
        // An overclaimed count is left out, because adding it would put offset past the end of the
        // command and make the unsigned subtraction above wrap. In the rows below such a call is
        // the last one.
        if (moved <= outstanding) {
            offset += moved;
        }
    }
    const std::vector<uint32_t> pauses = FakePlatform::Pauses();
    EXPECT_EQ(static_cast<int>(pauses.size()), c.pauses);
    // Compares with a list of the same length, so this line checks only the durations; the number
    // of pauses was checked just before.
    EXPECT_EQ(pauses, std::vector<uint32_t>(pauses.size(), 500U));
    if (!pausesAtSend_.empty()) {
        EXPECT_EQ(pausesAtSend_.back(), pauses.size()) << "a pause after the last Send call";
    }
}

std::vector<SendCase> Successes() {
    // Five busy calls in a row are survived, and a sixth succeeds only if it completes the
    // command, so completion is tested before the retry limit.
    // FiveBusyWithBytesThenBusyTakingTheRest moves 5 times 1 and then 6, which is 11.
    // FifteenIdleCallsBusyOrNotThenAll has 5 + 1 + 5 + 1 + 3 = 15 idle calls, 13 of them busy,
    // hence 16 calls and 13 pauses.
    return {
        {"AllInOneCall", {Ok(kAll)}, RESULT_OK, 1, 0},
        {"FourThenSeven", {Ok(4), Ok(7)}, RESULT_OK, 2, 0},
        {"OneByteAtATime", Repeat(11, Ok(1)), RESULT_OK, 11, 0},
        {"BusyTakingAllAtFirst", {Busy(kAll)}, RESULT_OK, 1, 0},
        {"ThreeBusyThenBusyTakingAll", Join({Repeat(3, Busy(0)), {Busy(kAll)}}), RESULT_OK, 4, 3},
        {"FiveBusyThenOk", Join({Repeat(5, Busy(0)), {Ok(kAll)}}), RESULT_OK, 6, 5},
        {"FiveBusyThenSixthBusyTakingAll", Join({Repeat(5, Busy(0)), {Busy(kAll)}}), RESULT_OK, 6, 5},
        {"BusyWithBytesThenRest", {Busy(4), Ok(7)}, RESULT_OK, 2, 1},
        {"PartThenBusyTakingTheRest", {Ok(4), Busy(7)}, RESULT_OK, 2, 0},
        {"FiveBusyWithBytesThenBusyTakingTheRest", Join({Repeat(5, Busy(1)), {Busy(6)}}), RESULT_OK, 6, 5},
        {"BytesWithStatusZeroClearTheRetryCount", Join({Repeat(5, Busy(0)), {Ok(3)}, Repeat(5, Busy(0)), {Ok(kAll)}}),
         RESULT_OK, 12, 10},
        // The two sides of the bound on calls that move nothing: a single
        // such call still clears the retry count and is not paused after...
        {"ZeroCountCallClearsTheRetryCount", Join({Repeat(5, Busy(0)), {Ok(0)}, Repeat(5, Busy(0)), {Ok(kAll)}}),
         RESULT_OK, 12, 10},
        {"CallStoringNoCountClearsTheRetryCount",
         Join({Repeat(5, Busy(0)), {StoresNothing(kOk)}, Repeat(5, Busy(0)), {Ok(kAll)}}), RESULT_OK, 12, 10},
        // ... and fifteen calls without a byte may still be followed by one
        // that takes everything.
        {"FifteenZeroCountCallsThenAll", Join({Repeat(15, Ok(0)), {Ok(kAll)}}), RESULT_OK, 16, 0},
        {"FifteenIdleCallsBusyOrNotThenAll",
         Join({Repeat(5, Busy(0)), {Ok(0)}, Repeat(5, Busy(0)), {Ok(0)}, Repeat(3, Busy(0)), {Ok(kAll)}}), RESULT_OK,
         16, 13},
        {"AByteRestartsTheIdleCount", Join({Repeat(15, Ok(0)), {Ok(1)}, Repeat(15, Ok(0)), {Ok(kAll)}}), RESULT_OK,
         32, 0},
        {"ExactlyTheOutstandingCountIsFine", {Ok(10), Ok(1)}, RESULT_OK, 2, 0},
    };
}

std::vector<SendCase> RetryFailures() {
    // Two limits with different results: the sixth busy call since the last cleared retry count
    // gives RESULT_COMMUNICATION_ERROR, the sixteenth call in a row without a byte
    // RESULT_NO_REPLY. In SixteenIdleCallsBusyOrNot 14 calls are busy but only 13 pauses are
    // taken, as the last busy call ends the send. Its final Ok(kAll) is not reached.
    return {
        {"SixBusy", Repeat(6, Busy(0)), RESULT_COMMUNICATION_ERROR, 6, 5},
        {"SixBusyStoringNoCount", Repeat(6, StoresNothing(kBusy)), RESULT_COMMUNICATION_ERROR, 6, 5},
        // Bytes taken with a busy status count, but do not clear the retries.
        {"SixBusyEachTakingAByte", Repeat(6, Busy(1)), RESULT_COMMUNICATION_ERROR, 6, 5},
        {"ClearedThenSixBusy", Join({Repeat(5, Busy(0)), {Ok(3)}, Repeat(6, Busy(0))}), RESULT_COMMUNICATION_ERROR,
         12, 10},
        // A port that keeps taking nothing ends after sixteen calls, paused
        // only after its busy statuses.
        {"EndlessZeroCountCalls", Repeat(40, Ok(0)), RESULT_NO_REPLY, 16, 0},
        {"EndlessCallsStoringNoCount", Repeat(40, StoresNothing(kOk)), RESULT_NO_REPLY, 16, 0},
        {"SixteenIdleCallsBusyOrNot",
         Join({Repeat(5, Busy(0)), {Ok(0)}, Repeat(5, Busy(0)), {Ok(0)}, Repeat(4, Busy(0)), {Ok(kAll)}}),
         RESULT_NO_REPLY, 16, 13},
        {"AByteRestartsTheIdleCountThenEndless", Join({Repeat(15, Ok(0)), {Ok(1)}, Repeat(40, Ok(0))}),
         RESULT_NO_REPLY, 32, 0},
    };
}

// A port that claims more bytes than it was given has failed.
std::vector<SendCase> Overclaims() {
    // The claim is measured against what is outstanding, not against the whole command: after
    // Ok(4) seven bytes are left, so 8 is too many although it is below 11. SixthBusyClaimingMore
    // shows the order of the checks, with the overclaim reported ahead of the used-up retries.
    return {
        {"ClaimsOneMore", {Ok(12)}, RESULT_PORT_ERROR, 1, 0},
        {"BusyClaimsOneMore", {Busy(12)}, RESULT_PORT_ERROR, 1, 0},
        {"ClaimsFarMore", {Ok(0xFFFFFFFEU)}, RESULT_PORT_ERROR, 1, 0},
        {"SecondCallClaimsOneMore", {Ok(4), Ok(8)}, RESULT_PORT_ERROR, 2, 0},
        {"BusyThenBusyClaimingMore", {Busy(4), Busy(8)}, RESULT_PORT_ERROR, 2, 1},
        {"SixthBusyClaimingMore", Join({Repeat(5, Busy(0)), {Busy(12)}}), RESULT_PORT_ERROR, 6, 5},
        // A failure status keeps its own translation whatever it claims.
        {"OutOfMemoryStatusClaimingMore", {Fails(0x80000004U, 50)}, RESULT_OUT_OF_MEMORY, 1, 0},
        {"CommunicationStatusClaimingMore", {Ok(4), Fails(0x80000009U, 0xFFFFFFFEU)}, RESULT_COMMUNICATION_ERROR, 2,
         0},
        {"NothingYetStatusClaimingMore", {Fails(0x80000003U, 12)}, RESULT_NO_REPLY, 1, 0},
        {"UnknownStatusClaimingMore", {Fails(0x8000000BU, 12)}, RESULT_FAILURE, 1, 0},
    };
}

// Every failure status ends the send at once, with its translation, however
// many bytes the call took and whatever came before it.
std::vector<SendCase> StatusFailures() {
    std::vector<SendCase> cases;
    // Busy is left out because Send retries it; the rows for it are in the tables above.
    for (const StatusRow &row : FailureStatusesBut(kBusy)) {
        const std::string name = "Status" + Hex(row.status);
        cases.push_back({name + "NoByte", {Fails(row.status, 0)}, row.result, 1, 0});
        // Even a call that takes the whole command fails when its status says so, so the status is
        // judged before completion.
        cases.push_back({name + "EveryByte", {Fails(row.status, kAll)}, row.result, 1, 0});
        cases.push_back({name + "AfterAPart", {Ok(4), Fails(row.status, 3)}, row.result, 2, 0});
        // The busy call takes 2 bytes and earns one pause, then the failing call takes the
        // remaining 9. Neither the earlier retry nor the completed count softens the result.
        cases.push_back({name + "AfterBusy", {Busy(2), Fails(row.status, kAll)}, row.result, 2, 1});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<SendCase> &info) { return info.param.name; }

// The first argument prefixes the test names, giving for example
// Successes/SendScript.Runs/FourThenSeven, so one table can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Successes, SendScript, ::testing::ValuesIn(Successes()), CaseName);
INSTANTIATE_TEST_SUITE_P(RetryFailures, SendScript, ::testing::ValuesIn(RetryFailures()), CaseName);
INSTANTIATE_TEST_SUITE_P(Overclaims, SendScript, ::testing::ValuesIn(Overclaims()), CaseName);
INSTANTIATE_TEST_SUITE_P(StatusFailures, SendScript, ::testing::ValuesIn(StatusFailures()), CaseName);

// ---------------------------------------------------------------------------
// BeforeSend
// ---------------------------------------------------------------------------

class BeforeSendFailure : public LinkTest, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(BeforeSendFailure, EndsTheSendWithNothingSent) {
    port_.BeforeSendReturns(GetParam().status);
    uint32_t written = kUntouched;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written),
              GetParam().result);
    EXPECT_EQ(written, kUntouched);
    // A single recorded call rules out a Send, a Receive and a second BeforeSend together. It is
    // an assertion because the next line reads element 0.
    ASSERT_EQ(port_.calls().size(), 1U);
    EXPECT_EQ(port_.calls()[0].function, PortFunction::BeforeSend);
    EXPECT_TRUE(FakePlatform::Pauses().empty());
}

// Busy is a failure like any other when BeforeSend returns it.
INSTANTIATE_TEST_SUITE_P(EachStatus, BeforeSendFailure,
                         ::testing::Values(StatusRow{0x80000000U, RESULT_FAILURE},
                                           StatusRow{0x80000001U, RESULT_PORT_ERROR},
                                           StatusRow{0x80000002U, RESULT_PORT_ERROR},
                                           StatusRow{0x80000003U, RESULT_NO_REPLY},
                                           StatusRow{0x80000004U, RESULT_OUT_OF_MEMORY},
                                           StatusRow{0x80000005U, RESULT_COMMUNICATION_ERROR},
                                           StatusRow{0x80000007U, RESULT_COMMUNICATION_ERROR},
                                           StatusRow{0x8000000AU, RESULT_COMMUNICATION_ERROR},
                                           StatusRow{0x8000000BU, RESULT_FAILURE},
                                           StatusRow{0x00000001U, RESULT_FAILURE}));

// ---------------------------------------------------------------------------
// Arguments and the Usable word
// ---------------------------------------------------------------------------

using SendDataTest = LinkTest;

TEST_F(SendDataTest, RefusesMissingArgumentsWithoutAPortCall) {
    uint32_t written = kUntouched;
    const uint32_t size = static_cast<uint32_t>(kCommand.size());
    EXPECT_EQ(SendData(nullptr, kCommand.data(), size, &written), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(SendData(engine_, nullptr, size, &written), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(SendData(engine_, kCommand.data(), size, nullptr), RESULT_NULL_ARGUMENT);
    // An empty command is refused with the same result as a missing pointer, before BeforeSend is
    // called.
    EXPECT_EQ(SendData(engine_, kCommand.data(), 0, &written), RESULT_NULL_ARGUMENT);
    CBuzzerEngine unbound;  // no port table
    EXPECT_EQ(SendData(&unbound, kCommand.data(), size, &written), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(written, kUntouched);
    EXPECT_TRUE(port_.calls().empty());
}

TEST_F(SendDataTest, UnusablePortMakesNoCall) {
    // Cleared after the fixture has set up the engine, so the test passes only if SendData looks
    // at the word when it sends.
    port_.api()->Usable = 0;
    uint32_t written = kUntouched;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written),
              RESULT_FAILURE);
    EXPECT_EQ(written, kUntouched);
    EXPECT_TRUE(port_.calls().empty());
}

TEST_F(SendDataTest, PortTurningUnusableAfterBeforeSendSendsNothing) {
    // The argument counts port calls of whatever function, so 1 means BeforeSend itself. The word
    // therefore has to be read again between BeforeSend and the first Send.
    port_.UnusableAfter(1);
    uint32_t written = kUntouched;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written),
              RESULT_FAILURE);
    EXPECT_EQ(written, kUntouched);
    EXPECT_EQ(port_.CallsOf(PortFunction::BeforeSend), 1);
    EXPECT_EQ(port_.CallsOf(PortFunction::Send), 0);
}

TEST_F(SendDataTest, PortTurningUnusableWhileRetryingEndsTheSend) {
    port_.SendReturns(kBusy, 0);
    // Three of eleven bytes leave the command unfinished, so a third call is due. The word is
    // checked after the pause that precedes that call, which is why two pauses are expected below.
    port_.SendReturns(kBusy, 3);
    port_.UnusableAfter(3);  // BeforeSend and two Send calls
    uint32_t written = kUntouched;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written),
              RESULT_FAILURE);
    EXPECT_EQ(written, kUntouched);
    EXPECT_EQ(port_.CallsOf(PortFunction::Send), 2);
    // The pause before the third call was taken; the call was not made.
    EXPECT_EQ(FakePlatform::Pauses(), (std::vector<uint32_t>{500, 500}));
    // What the port took stays taken.
    EXPECT_EQ(port_.Commands(), (std::vector<Bytes>{Bytes(kCommand.begin(), kCommand.begin() + 3)}));
}

TEST_F(SendDataTest, PortTurningUnusableAfterAPartEndsTheSend) {
    port_.SendReturns(kOk, 4);
    // BeforeSend and the first Send. That Send returned status 0, so unlike the retry case above
    // there is no pause before the send ends.
    port_.UnusableAfter(2);
    uint32_t written = kUntouched;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written),
              RESULT_FAILURE);
    EXPECT_EQ(written, kUntouched);
    EXPECT_EQ(port_.CallsOf(PortFunction::Send), 1);
    EXPECT_TRUE(FakePlatform::Pauses().empty());
}

// ---------------------------------------------------------------------------
// Nothing carries over from one send to the next
// ---------------------------------------------------------------------------

TEST_F(SendDataTest, EachSendStartsWithFreshCounts) {
    const uint32_t size = static_cast<uint32_t>(kCommand.size());
    // Each round queues two sends that stop one short of a limit: five busy calls and then
    // everything, fifteen empty calls and then everything. A single count left over from an
    // earlier send would tip one of them over.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5; ++i) {
            port_.SendReturns(kBusy, 0);
        }
        port_.SendReturns(kOk, kAll);
        for (int i = 0; i < 15; ++i) {
            port_.SendReturns(kOk, 0);
        }
        port_.SendReturns(kOk, kAll);
    }
    for (int send = 0; send < 4; ++send) {
        SCOPED_TRACE("send " + std::to_string(send + 1));
        uint32_t written = 0;
        EXPECT_EQ(SendData(engine_, kCommand.data(), size, &written), RESULT_OK);
        EXPECT_EQ(written, size);
    }
    EXPECT_EQ(port_.CallsOf(PortFunction::BeforeSend), 4);
    // Six calls for the busy send and sixteen for the idle one, twice, make 44. Only the busy
    // sends pause, five times each, which gives the 10 below.
    EXPECT_EQ(port_.CallsOf(PortFunction::Send), 2 * (6 + 16));
    EXPECT_EQ(FakePlatform::Pauses().size(), 10U);
    EXPECT_EQ(port_.Commands(), std::vector<Bytes>(4, kCommand));
}

TEST_F(SendDataTest, LeavesTheReceiveBufferAlone) {
    port_.ReceiveReturns(kOk, {0x01, 0x02});
    ASSERT_EQ(ReceiveData(engine_), RESULT_OK);
    // The pointer is kept to show that neither the successful nor the failing send replaces the
    // block; the check of Reply() at the end covers its length and contents, which the pointer
    // alone would not.
    const uint8_t *reply = engine_->m_receiveBuffer;
    uint32_t written = 0;
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written), RESULT_OK);
    // The first send had no scripted answer and the port took it whole. This step makes the second
    // one fail, so both ways out of SendData are covered.
    port_.SendReturns(0x80000001U, 0);
    EXPECT_EQ(SendData(engine_, kCommand.data(), static_cast<uint32_t>(kCommand.size()), &written),
              RESULT_PORT_ERROR);
    EXPECT_EQ(engine_->m_receiveBuffer, reply);
    EXPECT_EQ(Reply(), (Bytes{0x01, 0x02}));
}

TEST_F(SendDataTest, OneByteCommand) {
    const uint8_t byte = 0x1B;
    // With one byte outstanding, a busy call that takes nothing has to lead to the same byte being
    // offered again. Commands() then shows it was taken once.
    port_.SendReturns(kBusy, 0);
    port_.SendReturns(kOk, 1);
    uint32_t written = 0;
    EXPECT_EQ(SendData(engine_, &byte, 1, &written), RESULT_OK);
    EXPECT_EQ(written, 1U);
    EXPECT_EQ(port_.Commands(), (std::vector<Bytes>{{0x1B}}));
}

}  // namespace
}  // namespace testing
}  // namespace dorvel
