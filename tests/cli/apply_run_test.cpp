// apply's decisions on their own, with the printer's calls played by the
// test: what is written, and how each printer ends. In particular a slot is
// never taken as changed without a read-back that showed its value.
#include <gtest/gtest.h>

#include <vector>

#include "apply_run.h"

namespace dorvel_cli {
namespace {

// The profile {"0": 7, "3": 32, "5": 0}.
Request Profile(bool dryRun = false) {
    Request request;
    request.command = Command::Apply;
    // 0x29 is bits 0, 3 and 5 (1 + 8 + 32), one bit for each slot the profile names. The bit, not
    // the value, puts slot 5 in the profile: its value of 0 is a value to reach like any other.
    request.setting.Flags = 0x29;
    request.setting.Value[0] = 7;
    request.setting.Value[3] = 32;
    request.setting.Value[5] = 0;
    request.dryRun = dryRun;
    return request;
}

// The script for one run. values is indexed by slot number, so it must reach the highest profile
// slot that has no entry in readFailures.
struct Printer {
    std::vector<uint16_t> values;           // what each slot holds, read as it is
    std::vector<SlotFailure> readFailures;  // instead of reading these
    int32_t writeResult = RESULT_OK;
    std::vector<ReadBack> readBacks;        // what the read-backs give, once written
};

struct Ran {
    PrinterRun run;
    int writes = 0;
    BuzzerSetting written{};
};

// Runs ApplyProfile with two callbacks, one that plays the reading and one that plays the writing,
// then ConcludeApply on the same run. The tests look at the state, exit status and message after
// both steps.
Ran Apply(const Request &request, const Printer &printer) {
    Ran ran;
    PrinterRun &run = ran.run;
    ApplyProfile(
        request, run,
        [&] {
            int32_t result = RESULT_OK;
            for (unsigned slot = 0; slot < 8; ++slot) {
                if ((request.setting.Flags & (1U << slot)) == 0) {
                    continue;
                }
                bool failed = false;
                for (const SlotFailure &failure : printer.readFailures) {
                    if (failure.slot == slot) {
                        // A failure is recorded even for a slot that was not tried, but such an
                        // entry must not replace the result: with slot 0 at RESULT_NO_REPLY and
                        // slot 3 not read with RESULT_OK, the run still returns RESULT_NO_REPLY.
                        run.failedSlots.push_back(failure);
                        result = failure.notRead ? result : failure.result;
                        failed = true;
                    }
                }
                if (!failed) {
                    // The bit marks this slot's value as known. A failed slot leaves it clear, so
                    // its value cannot be mistaken for a reading.
                    run.setting.Flags = static_cast<uint8_t>(run.setting.Flags | (1U << slot));
                    run.setting.Value[slot] = printer.values[slot];
                }
            }
            return result;
        },
        [&](const BuzzerSetting &writes) {
            ++ran.writes;
            ran.written = writes;
            run.operationRan = true;
            run.result = printer.writeResult;
            // Read-backs follow a write that succeeded; after a failed write the list stays empty,
            // as in the case TheWriteFails.
            run.written = printer.writeResult == RESULT_OK;
            if (run.written) {
                run.readBacks = printer.readBacks;
            }
        });
    ConcludeApply(request, run);
    return ran;
}

// A read-back that was tried, whatever came of it. A slot that was not tried is written as
// ReadBack{3}, with the other fields left at their defaults.
ReadBack Back(unsigned slot, int32_t result, uint16_t value) { return ReadBack{slot, true, result, value}; }

TEST(ApplyRun, WritesTheDifferingSlotsOnceWithTheProfileValues) {
    // Slot 0 holds 5 and should hold 7, slot 3 already holds 32, and slot 5 holds 9 and should
    // hold 0. Slots 0 and 5 differ, which gives the flags 0x21 (1 + 32).
    const Ran ran = Apply(Profile(), Printer{{5, 0, 0, 32, 0, 9, 0, 0}, {}, RESULT_OK,
                                             {Back(0, RESULT_OK, 7), Back(5, RESULT_OK, 0)}});
    EXPECT_EQ(ran.writes, 1);
    EXPECT_EQ(ran.written.Flags, 0x21);
    EXPECT_EQ(ran.written.Value[0], 7);
    EXPECT_EQ(ran.written.Value[5], 0);
    EXPECT_EQ(ran.run.differing, 0x21);
    EXPECT_EQ(StateOf(Profile(), ran.run), ApplyState::Changed);
    EXPECT_EQ(ran.run.exitStatus, kExitOk);
}

// One scripted printer and the end it must lead to. writes is the number of calls of the write
// callback, and message is compared whole, so it is empty where the run ends well.
struct EndCase {
    const char *name;
    bool dryRun;
    Printer printer;
    int writes;
    ApplyState state;
    int exitStatus;
    const char *message;
};

// GoogleTest finds this by the namespace of EndCase and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const EndCase &value, std::ostream *out) { *out << value.name; }

class ApplyEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ApplyEnd, IsWhatThePrinterShowed) {
    const EndCase &end = GetParam();
    const Request request = Profile(end.dryRun);
    const Ran ran = Apply(request, end.printer);
    EXPECT_EQ(ran.writes, end.writes);
    EXPECT_EQ(StateOf(request, ran.run), end.state);
    EXPECT_STREQ(ApplyStateName(StateOf(request, ran.run)), ApplyStateName(end.state));
    EXPECT_EQ(ran.run.exitStatus, end.exitStatus);
    EXPECT_EQ(ran.run.message, end.message);
}

// These match or miss the profile in slots 0, 3 and 5 alone. kTwoDiffer has 5 for 7 in slot 0 and
// 30 for 32 in slot 3, while its slot 5 already holds the 0 asked for.
const std::vector<uint16_t> kAsProfile = {7, 0, 0, 32, 0, 0, 0, 0};
const std::vector<uint16_t> kTwoDiffer = {5, 0, 0, 30, 0, 0, 0, 0};

// OneReadBackFails carries the right value, 32, with a failed result, and must still end as
// Failed: a value counts when its read succeeded. "Nothing was written." ends the message where
// reading stopped the run, but not after a failed write. A dry run fails too when a slot cannot be
// read.
INSTANTIATE_TEST_SUITE_P(
    Ends, ApplyEnd,
    ::testing::Values(
        EndCase{"AsTheProfileSays", false, {kAsProfile, {}, RESULT_OK, {}}, 0, ApplyState::Unchanged, 0, ""},
        EndCase{"DryRun", true, {kTwoDiffer, {}, RESULT_OK, {}}, 0, ApplyState::WouldChange, 0, ""},
        EndCase{"DryRunOfAPrinterAsTheProfileSays", true, {kAsProfile, {}, RESULT_OK, {}}, 0, ApplyState::Unchanged,
                0, ""},
        EndCase{"Verified", false,
                {kTwoDiffer, {}, RESULT_OK, {Back(0, RESULT_OK, 7), Back(3, RESULT_OK, 32)}}, 1,
                ApplyState::Changed, 0, ""},
        EndCase{"OneReadBackDiffers", false,
                {kTwoDiffer, {}, RESULT_OK, {Back(0, RESULT_OK, 7), Back(3, RESULT_OK, 30)}}, 1, ApplyState::Failed,
                1, "the values written could not all be verified"},
        EndCase{"OneReadBackFails", false,
                {kTwoDiffer, {}, RESULT_OK, {Back(0, RESULT_OK, 7), Back(3, RESULT_PORT_ERROR, 32)}}, 1,
                ApplyState::Failed, 1, "the values written could not all be verified"},
        // The printer fell silent after the first read-back: slot 3 was not read.
        EndCase{"OneSlotNotReadBack", false,
                {kTwoDiffer, {}, RESULT_OK, {Back(0, RESULT_NO_REPLY, 0), ReadBack{3}}}, 1, ApplyState::Failed, 1,
                "the values written could not all be verified"},
        EndCase{"NoReadBackAtAll", false, {kTwoDiffer, {}, RESULT_OK, {}}, 1, ApplyState::Failed, 1,
                "the values written could not all be verified"},
        EndCase{"TheWriteFails", false, {kTwoDiffer, {}, RESULT_NO_REPLY, {}}, 1, ApplyState::Failed, 1,
                "RESULT_NO_REPLY (-64): The printer sent nothing back: check that it is switched on, online and "
                "connected to this port, that the line settings (--baud, --parity, --flow) match the printer's, "
                "and try a longer --timeout."},
        EndCase{"ASlotCannotBeRead", false,
                {kTwoDiffer, {SlotFailure{5, RESULT_COMMUNICATION_ERROR}}, RESULT_OK, {}}, 0, ApplyState::Failed, 1,
                "RESULT_COMMUNICATION_ERROR (-50): The printer answered, but not as expected (no acknowledgement of "
                "its setting mode, a reply for another setting, or a port that stayed busy): make sure no other "
                "program uses the printer, switch it off and on to leave its setting mode, and try again. Nothing "
                "was written."},
        EndCase{"ADryRunThatCannotReadASlot", true,
                {kAsProfile, {SlotFailure{0, RESULT_NO_REPLY}, SlotFailure{3, RESULT_OK, true}}, RESULT_OK, {}}, 0,
                ApplyState::Failed, 1,
                "RESULT_NO_REPLY (-64): The printer sent nothing back: check that it is switched on, online and "
                "connected to this port, that the line settings (--baud, --parity, --flow) match the printer's, "
                "and try a longer --timeout. Nothing was written."}),
    [](const ::testing::TestParamInfo<EndCase> &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace dorvel_cli
