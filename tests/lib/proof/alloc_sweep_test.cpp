// Allocation-failure sweep: for each operation and each flag pattern that
// matters, the 1st, 2nd, 3rd ... heap block of the operation is made to fail
// in turn, until a run takes fewer blocks than the one that would fail. Each
// run must return the documented result, report the documented progress,
// send exactly the commands that come before the failed block, and leave no
// block behind once the engine is finalized.
//
// The expected outcome of each run follows from the order in which the
// operations take their blocks, with a printer that answers everything:
//   read, per flagged slot in slot order: the request (7 bytes), the link's
//     work block (128), the reply's copy; a failed block fails that slot only
//     (-45), the read goes on with the next slot;
//   write (some flag set): the record list, the set-values command, printer
//     control 20, mode-enter, the work block, the reply's copy, mode-exit;
//     with no flag set only the set-values command's block is taken;
//   ring: printer control 20, the ring command, printer control 20.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "dorvel.h"
#include "tests/lib/support/fake_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dorvel::testing::FakePlatform;

const Bytes kPrinterControl20 = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kModeExit = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

Bytes Request(int slot) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, static_cast<uint8_t>(119 + slot)}; }

// The value the printer holds for setting s.
uint16_t PrinterValue(uint8_t setting) { return static_cast<uint16_t>(1000 + setting); }

// A printer that accepts every byte at once and answers the value requests
// and the mode-enter command. Port functions take no context: one instance
// at a time.
class AnsweringPort {
public:
    AnsweringPort() {
        api_.Usable = 1;
        api_.BeforeSend = BeforeSendThunk;
        api_.Send = SendThunk;
        api_.Receive = ReceiveThunk;
        self_ = this;
    }
    ~AnsweringPort() { self_ = nullptr; }

    PortApi *api() { return &api_; }
    const std::vector<Bytes> &commands() const { return commands_; }
    int receives() const { return receives_; }

private:
    // Port functions use the library's calling convention (__stdcall on
    // 32-bit Windows), which a lambda's function pointer does not have.
    static uint32_t DORVEL_CALL BeforeSendThunk() { return self_->BeforeSend(); }
    static uint32_t DORVEL_CALL SendThunk(const uint8_t *data, uint32_t count, uint32_t *written, int32_t) {
        return self_->Send(data, count, written);
    }
    static uint32_t DORVEL_CALL ReceiveThunk(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t) {
        return self_->Receive(buffer, capacity, received);
    }

    uint32_t BeforeSend() {
        // A reply the library never read (its work block failed) is not
        // carried over to the next command.
        replies_.clear();
        commands_.emplace_back();
        return 0;
    }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) {
        commands_.back().insert(commands_.back().end(), data, data + count);
        *written = count;
        const Bytes &command = commands_.back();
        if (command == kModeEnter) {
            replies_.push_back({0x37, 0x20, 0x00});
        } else if (command.size() == 7 && std::equal(command.begin(), command.begin() + 6, Request(0).begin())) {
            const std::string text = std::to_string(command[6]) + "\x1F" + std::to_string(PrinterValue(command[6]));
            Bytes reply = {0x37, 0x27};
            reply.insert(reply.end(), text.begin(), text.end());
            reply.push_back(0x00);
            replies_.push_back(reply);
        }
        return 0;
    }
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) {
        ++receives_;
        if (replies_.empty() || replies_.front().size() > capacity) {
            return 0;
        }
        std::memcpy(buffer, replies_.front().data(), replies_.front().size());
        *received = static_cast<uint32_t>(replies_.front().size());
        replies_.pop_front();
        return 0;
    }

    static AnsweringPort *self_;
    PortApi api_{};
    std::vector<Bytes> commands_;
    std::deque<Bytes> replies_;
    int receives_ = 0;
};

AnsweringPort *AnsweringPort::self_ = nullptr;

std::vector<int32_t> g_reports;
int g_user;

void DORVEL_CALL Record(int32_t percent, void *user) {
    if (user == &g_user) {
        g_reports.push_back(percent);
    }
}

enum class Op { Read, Write, Ring };

struct SweepCase {
    Op op;
    uint8_t flags;
    const char *name;
};

// What a run must show when block `failing` of the operation fails (0: none
// fails).
struct Outcome {
    int32_t result;
    std::vector<int32_t> reports;
    std::vector<Bytes> commands;
    int receives;
    uint16_t values[8];
};

constexpr uint16_t kHostValue = 0x4242;

Bytes SetValues(uint8_t flags) {
    Bytes out = {0x1D, 0x28, 0x45, 0x00, 0x00, 0x05};
    for (int i = 0; i < 8; ++i) {
        if (((flags >> i) & 1) != 0) {
            out.insert(out.end(), {static_cast<uint8_t>(119 + i), kHostValue & 0xFF, kHostValue >> 8});
        }
    }
    out[3] = static_cast<uint8_t>(out.size() - 5);
    return out;
}

int FlaggedSlots(uint8_t flags) {
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        n += (flags >> i) & 1;
    }
    return n;
}

// Blocks the operation takes when none fails.
int BlocksTaken(const SweepCase &c) {
    switch (c.op) {
        case Op::Read: return 3 * FlaggedSlots(c.flags);
        case Op::Write: return c.flags == 0 ? 1 : 7;
        case Op::Ring: return 3;
    }
    return 0;
}

Outcome Expected(const SweepCase &c, int failing) {
    Outcome out{};
    for (uint16_t &v : out.values) {
        v = kHostValue;
    }
    if (c.op == Op::Read) {
        out.result = RESULT_OK;
        out.reports = {0, 12, 25, 37, 50, 62, 75, 87, 100};
        int block = 0;
        for (int slot = 0; slot < 8; ++slot) {
            if (((c.flags >> slot) & 1) == 0) {
                continue;
            }
            const int request = ++block, work = ++block, reply = ++block;
            if (failing == request) {
                out.result = RESULT_OUT_OF_MEMORY;  // nothing sent for this slot
                continue;
            }
            out.commands.push_back(Request(slot));
            if (failing == work) {
                out.result = RESULT_OUT_OF_MEMORY;  // sent, never received
                continue;
            }
            ++out.receives;
            if (failing == reply) {
                out.result = RESULT_OUT_OF_MEMORY;  // received, the copy failed
                continue;
            }
            out.values[slot] = PrinterValue(static_cast<uint8_t>(119 + slot));
        }
        return out;
    }
    if (c.op == Op::Ring) {
        const std::vector<int32_t> reports = {10, 30, 50, 70, 90, 100};
        const std::vector<Bytes> commands = {kPrinterControl20, {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, 0x05, 0x0A},
                                             kPrinterControl20};
        // Block 1 fails: nothing; block 2 (the ring command): after 10, 30;
        // block 3: after 90, with two commands sent.
        const size_t reportsBefore[] = {6, 0, 2, 5};
        const size_t commandsBefore[] = {3, 0, 1, 2};
        out.result = failing == 0 ? RESULT_OK : RESULT_OUT_OF_MEMORY;
        out.reports.assign(reports.begin(), reports.begin() + static_cast<long>(reportsBefore[failing]));
        out.commands.assign(commands.begin(), commands.begin() + static_cast<long>(commandsBefore[failing]));
        return out;
    }
    if (c.flags == 0) {
        out.result = failing == 1 ? RESULT_OUT_OF_MEMORY : RESULT_NO_COMMAND;
        return out;
    }
    const std::vector<int32_t> reports = {10, 30, 80, 100};
    const std::vector<Bytes> commands = {kPrinterControl20, kModeEnter, SetValues(c.flags), kModeExit};
    // Blocks: 1 list, 2 set-values, 3 printer control, 4 mode-enter, 5 work,
    // 6 reply copy, 7 mode-exit.
    const size_t reportsBefore[] = {4, 0, 0, 0, 1, 1, 1, 3};
    const size_t commandsBefore[] = {4, 0, 0, 0, 1, 2, 2, 3};
    const int receivesBefore[] = {1, 0, 0, 0, 0, 0, 1, 1};
    out.result = failing == 0 ? RESULT_OK : RESULT_OUT_OF_MEMORY;
    out.reports.assign(reports.begin(), reports.begin() + static_cast<long>(reportsBefore[failing]));
    out.commands.assign(commands.begin(), commands.begin() + static_cast<long>(commandsBefore[failing]));
    out.receives = receivesBefore[failing];
    return out;
}

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AllocationSweep, EveryFailedBlockGivesTheDocumentedOutcome) {
    const SweepCase &c = GetParam();
    const int taken = BlocksTaken(c);
    int failing = 1;
    for (; failing <= taken + 1; ++failing) {
        SCOPED_TRACE("failing block " + std::to_string(failing));
        FakePlatform::Reset();
        g_reports.clear();
        {
            AnsweringPort port;
            DorvelHandle engine = Initialize(port.api());
            ASSERT_NE(engine, nullptr);
            ASSERT_EQ(RegisterCallback(engine, &Record, &g_user), RESULT_OK);
            BuzzerSetting setting;
            for (uint16_t &v : setting.Value) {
                v = kHostValue;
            }
            setting.Flags = c.flags;
            const BuzzerRingParam ring = {0x05, 0x0A};
            const int before = FakePlatform::Allocations();
            FakePlatform::FailAllocation(failing);
            int32_t result = 0;
            switch (c.op) {
                case Op::Read: result = GetBuzzerSetting(engine, &setting); break;
                case Op::Write: result = SetBuzzerSetting(engine, &setting); break;
                case Op::Ring: result = TestBuzzerRing(engine, &ring); break;
            }
            FakePlatform::FailAllocation(0);
            const int used = FakePlatform::Allocations() - before;
            const bool touched = failing <= used;
            const Outcome expected = Expected(c, touched ? failing : 0);
            EXPECT_EQ(result, expected.result);
            EXPECT_EQ(g_reports, expected.reports);
            EXPECT_EQ(port.commands(), expected.commands);
            EXPECT_EQ(port.receives(), expected.receives);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(setting.Value[i], expected.values[i]) << "value " << i;
            }
            EXPECT_EQ(setting.Flags, c.flags);
            // A run takes no more blocks than one where none fails.
            EXPECT_LE(used, taken);
            Finalize(&engine);
            EXPECT_EQ(FakePlatform::LiveBlocks(), 0);
            if (!touched) {
                EXPECT_EQ(used, taken);
                break;
            }
        }
    }
    EXPECT_EQ(failing, taken + 1) << "the run that completes untouched";
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweep,
                         ::testing::Values(SweepCase{Op::Read, 0x00, "read_none"},
                                           SweepCase{Op::Read, 0x01, "read_slot0"},
                                           SweepCase{Op::Read, 0x81, "read_slots0and7"},
                                           SweepCase{Op::Read, 0xFF, "read_all"},
                                           SweepCase{Op::Write, 0x00, "write_none"},
                                           SweepCase{Op::Write, 0x01, "write_slot0"},
                                           SweepCase{Op::Write, 0xFF, "write_all"},
                                           SweepCase{Op::Ring, 0x00, "ring"}),
                         [](const ::testing::TestParamInfo<SweepCase> &param) { return std::string(param.param.name); });

// Initialize takes one block, the engine; without it there is no engine and
// nothing is left behind.
TEST(AllocationSweepInitialize, NoEngineWithoutItsBlock) {
    FakePlatform::Reset();
    AnsweringPort port;
    FakePlatform::FailAllocation(1);
    DorvelHandle engine = Initialize(port.api());
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(FakePlatform::Allocations(), 1);
    EXPECT_EQ(FakePlatform::LiveBlocks(), 0);
    EXPECT_TRUE(port.commands().empty());
}

}  // namespace
