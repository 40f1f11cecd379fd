// Drives whole operations (GetBuzzerSetting with any flags, SetBuzzerSetting,
// TestBuzzerRing) through a port whose every answer comes from the fuzz
// input: the status of each call, the count it stores (also counts larger
// than it was given), the bytes a Receive delivers, and whether Usable turns
// 0 after the call. The library runs on the test build's platform layer, so
// pauses are recorded instead of waited and the input can make any one heap
// block fail.
//
// The port keeps a model of the link's rules beside the library and checks,
// call by call and after each operation:
//   - every command on the wire is the one expected at that point, offered
//     from the first byte not yet accepted;
//   - no port function is called while Usable is 0, none after a failure
//     that ends a ring test or a write, and no Receive after a reply has
//     arrived;
//   - a pause (always 500 ms) comes exactly before a Send that follows a busy
//     status, never more than 5 in a row without a moved byte, never more
//     than 16 Send calls without a moved byte, never more than 16 Receive
//     calls for one reply, and an operation's port calls stay within the
//     bound that follows from those rules;
//   - the result is one of the operation's documented codes, and equals the
//     one the model predicts whenever the model can tell (no Usable drop);
//   - the progress reports are exactly the documented ones for how far the
//     operation got;
//   - the record: only the values of flagged slots whose reply was well
//     formed for the right setting (and whose copy could be allocated)
//     change, to the value in that reply; the flag byte and every byte after
//     byte 16 never; SetBuzzerSetting and TestBuzzerRing change nothing;
//   - every heap block is released once the engine is finalized.
// A broken check aborts, which libFuzzer reports as a crash with the input.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "dorvel.h"
#include "tests/lib/support/fake_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dorvel::testing::FakePlatform;

constexpr uint32_t kOk = 0;
constexpr uint32_t kNothingYet = 0x80000003U;
constexpr uint32_t kBusy = 0x80000007U;

[[noreturn]] void Fail(const char *what, long detail = 0) {
    std::fprintf(stderr, "operations_fuzz: broken invariant: %s (%ld)\n", what, detail);
    std::abort();
}

#define CHECK(cond, detail)         \
    do {                            \
        if (!(cond)) {              \
            Fail(#cond, (detail));  \
        }                           \
    } while (0)

// The documented translation of a port status into a result code.
int32_t Translate(uint32_t status) {
    if (status == 0x80000001U || status == 0x80000002U) return RESULT_PORT_ERROR;
    if (status == 0x80000003U) return RESULT_NO_REPLY;
    if (status == 0x80000004U) return RESULT_OUT_OF_MEMORY;
    if (status >= 0x80000005U && status <= 0x8000000AU) return RESULT_COMMUNICATION_ERROR;
    return RESULT_FAILURE;
}

const Bytes kPrinterControl20 = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kModeExit = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

Bytes ValueRequest(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

Bytes RingCommand(uint8_t first, uint8_t second) { return {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, first, second}; }

Bytes SetValues(const uint16_t *values, uint8_t flags) {
    Bytes out = {0x1D, 0x28, 0x45, 0x00, 0x00, 0x05};
    for (int i = 0; i < 8; ++i) {
        if ((flags >> i) & 1U) {
            out.push_back(static_cast<uint8_t>(119 + i));
            out.push_back(static_cast<uint8_t>(values[i] & 0xFF));
            out.push_back(static_cast<uint8_t>(values[i] >> 8));
        }
    }
    const uint32_t n = static_cast<uint32_t>(out.size() - 5);
    out[3] = static_cast<uint8_t>(n & 0xFF);
    out[4] = static_cast<uint8_t>(n >> 8);
    return out;
}

enum class Op { Read, Write, Ring };

// What the port saw of one command (one BeforeSend and its Sends) and the
// reply read after it.
struct Unit {
    Bytes expected;       // the command that belongs at this point
    uint32_t accepted = 0;
    bool sendDone = false;     // the library's send of it succeeded
    int32_t failure = 0;       // the code the model predicts for this step, 0 for none
    bool lastBusy = false;     // the latest Send returned busy
    uint32_t retries = 0;      // busy statuses in a row, as the link counts them
    uint32_t zeroSends = 0;    // Send calls in a row that moved no byte
    uint32_t sends = 0;
    // The reply.
    uint32_t receives = 0;
    bool replyEnded = false;   // a Receive call ended the reply (status 0, bytes, or a failure)
    bool delivered = false;    // bytes kept by the library, with their copy allocated
    Bytes reply;               // the bytes kept
    bool valueRead = false;    // a value request whose reply the library must store
    uint16_t value = 0;        // ... and its value
};

class FuzzPort {
public:
    explicit FuzzPort(FuzzedDataProvider &input) : in_(input) {
        api_.Usable = 1;
        api_.BeforeSend = &BeforeSendThunk;
        api_.Send = &SendThunk;
        api_.Receive = &ReceiveThunk;
        current_ = this;
    }
    ~FuzzPort() { current_ = nullptr; }

    PortApi *api() { return &api_; }

    // Starts an operation whose commands are expected (for a read: the
    // requests of the flagged slots, any of which may be skipped when its
    // block cannot be had).
    void Begin(Op op, std::vector<Bytes> expected, int failAt) {
        op_ = op;
        expected_ = std::move(expected);
        units_.clear();
        failAt_ = failAt;
        ended_ = false;
        usableDropped_ = api_.Usable == 0;
        pausesSeen_ = FakePlatform::Pauses().size();
        pausesSinceProgress_ = 0;
        pausesSinceStatus0_ = 0;
        calls_ = 0;
    }

    const std::vector<Unit> &units() const { return units_; }
    bool usableDropped() const { return usableDropped_; }
    uint32_t calls() const { return calls_; }
    size_t pausesSeen() const { return pausesSeen_; }

private:
    static FuzzPort *current_;
    static uint32_t BeforeSendThunk() { return current_->BeforeSend(); }
    static uint32_t SendThunk(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
        return current_->Send(data, count, written, timeout);
    }
    static uint32_t ReceiveThunk(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
        return current_->Receive(buffer, capacity, received, timeout);
    }

    // Checks common to every call, and the pauses since the previous call.
    void Enter(bool pauseExpected) {
        CHECK(api_.Usable != 0, 0);
        CHECK(!ended_, static_cast<long>(units_.size()));
        ++calls_;
        const std::vector<uint32_t> pauses = FakePlatform::Pauses();
        const size_t fresh = pauses.size() - pausesSeen_;
        for (size_t i = pausesSeen_; i < pauses.size(); ++i) {
            CHECK(pauses[i] == 500, static_cast<long>(pauses[i]));
        }
        CHECK(fresh == (pauseExpected ? 1U : 0U), static_cast<long>(fresh));
        pausesSeen_ = pauses.size();
        // Five retries in a row: a status-0 Send clears the count, even one
        // that moved no byte. Without a moved byte the 16-call bound of the
        // link leaves room for 15 pauses at most.
        pausesSinceProgress_ += fresh;
        pausesSinceStatus0_ += fresh;
        CHECK(pausesSinceStatus0_ <= 5, static_cast<long>(pausesSinceStatus0_));
        CHECK(pausesSinceProgress_ <= 15, static_cast<long>(pausesSinceProgress_));
    }

    // After a call: the input may make the port unusable.
    void Leave() {
        if (in_.ConsumeIntegral<uint8_t>() == 0xFF) {
            api_.Usable = 0;
            usableDropped_ = true;
        }
    }

    // A failure the ring test and the write stop at; a read goes on with
    // its next slot, which starts with a BeforeSend.
    void EndUnit(Unit &unit, int32_t code) {
        unit.failure = code;
        if (op_ != Op::Read) {
            ended_ = true;
        }
    }

    uint32_t PickFailure() {
        static const uint32_t kStatuses[] = {0x80000000U, 0x80000001U, 0x80000002U, 0x80000003U,
                                             0x80000004U, 0x80000005U, 0x80000006U, 0x80000007U,
                                             0x80000008U, 0x80000009U, 0x8000000AU, 0x8000000BU,
                                             0x00000001U, 0x7FFFFFFFU, 0xFFFFFFFFU};
        const size_t pick = in_.ConsumeIntegralInRange<size_t>(0, sizeof(kStatuses) / sizeof(kStatuses[0]));
        if (pick == sizeof(kStatuses) / sizeof(kStatuses[0])) {
            const uint32_t any = in_.ConsumeIntegral<uint32_t>();
            return any == 0 ? 1U : any;
        }
        return kStatuses[pick];
    }

    uint32_t BeforeSend() {
        Enter(false);
        // A new command may start only once the previous one is done with.
        if (!units_.empty()) {
            const Unit &prev = units_.back();
            CHECK(prev.failure != 0 || prev.sendDone, static_cast<long>(units_.size()));
            CHECK(op_ == Op::Read || prev.failure == 0, static_cast<long>(units_.size()));
            // The write goes on after the mode-enter command only once the
            // acknowledgement has arrived.
            CHECK(prev.expected != kModeEnter || prev.delivered, 0);
        }
        Unit unit;
        if (op_ == Op::Read) {
            // The next request must be for a later flagged slot than the last.
            CHECK(!expected_.empty(), 0);
            unit.expected = expected_.front();  // checked against the bytes offered below
        } else {
            CHECK(units_.size() < expected_.size(), static_cast<long>(units_.size()));
            unit.expected = expected_[units_.size()];
        }
        units_.push_back(unit);
        pausesSinceProgress_ = 0;
        pausesSinceStatus0_ = 0;
        uint32_t status = kOk;
        if (in_.ConsumeIntegral<uint8_t>() >= 0xF0) {
            status = PickFailure();
        }
        if (status != kOk) {
            EndUnit(units_.back(), Translate(status));
            if (op_ == Op::Read) {
                // No byte tells which slot this was: the next flagged one,
                // unless a slot before it lost its block (the result is then
                // not predicted).
                expected_.erase(expected_.begin());
            }
        }
        Leave();
        return status;
    }

    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
        CHECK(!units_.empty(), 0);
        Unit &unit = units_.back();
        Enter(unit.lastBusy);
        CHECK(unit.failure == 0 && !unit.sendDone, static_cast<long>(units_.size()));
        CHECK(timeout == -1, timeout);
        CHECK(*written == 0, static_cast<long>(*written));
        if (op_ == Op::Read && unit.sends == 0) {
            // Which flagged slot's request is this? Later than the last one.
            CHECK(count == 7 && unit.accepted == 0, static_cast<long>(count));
            bool found = false;
            while (!expected_.empty()) {
                Bytes candidate = expected_.front();
                expected_.erase(expected_.begin());
                if (std::equal(candidate.begin(), candidate.end(), data)) {
                    unit.expected = candidate;
                    found = true;
                    break;
                }
            }
            CHECK(found, 0);
        }
        CHECK(unit.accepted < unit.expected.size(), static_cast<long>(unit.accepted));
        CHECK(count == unit.expected.size() - unit.accepted, static_cast<long>(count));
        CHECK(std::equal(data, data + count, unit.expected.begin() + unit.accepted), 0);
        ++unit.sends;
        CHECK(unit.sends <= 16 * unit.expected.size(), static_cast<long>(unit.sends));

        // Status and count from the input.
        const uint8_t statusPick = in_.ConsumeIntegral<uint8_t>();
        uint32_t status = statusPick < 0xC0 ? kOk : statusPick < 0xF0 ? kBusy : PickFailure();
        const uint8_t countPick = in_.ConsumeIntegral<uint8_t>();
        uint32_t stored = count;
        bool storesCount = true;
        if (countPick >= 0xC0 && countPick < 0xE0) {
            stored = in_.ConsumeIntegralInRange<uint32_t>(0, count);
        } else if (countPick >= 0xE0 && countPick < 0xF8) {
            stored = 0;
        } else if (countPick >= 0xF8 && countPick < 0xFE) {
            stored = count + in_.ConsumeIntegralInRange<uint32_t>(1, 300);
        } else if (countPick >= 0xFE) {
            storesCount = false;
        }
        if (storesCount) {
            *written = stored;
        } else {
            stored = 0;  // the link set it to 0 before the call
        }

        // The link's rules, step by step.
        unit.lastBusy = false;
        if (status != kOk && status != kBusy) {
            EndUnit(unit, Translate(status));
        } else if (stored > count) {
            EndUnit(unit, RESULT_PORT_ERROR);
        } else {
            unit.accepted += stored;
            if (stored > 0) {
                pausesSinceProgress_ = 0;
            }
            const bool all = stored == count;
            if (status == kOk) {
                pausesSinceStatus0_ = 0;
                if (all) {
                    unit.sendDone = true;
                } else {
                    unit.retries = 0;
                }
            } else {
                ++unit.retries;
                if (unit.retries > 5 && !all) {
                    EndUnit(unit, RESULT_COMMUNICATION_ERROR);
                } else if (all) {
                    unit.sendDone = true;
                } else {
                    unit.lastBusy = true;
                }
            }
            if (unit.failure == 0 && !unit.sendDone) {
                unit.zeroSends = stored == 0 ? unit.zeroSends + 1 : 0;
                if (unit.zeroSends >= 16) {
                    EndUnit(unit, RESULT_NO_REPLY);
                    unit.lastBusy = false;
                }
            }
        }
        if (unit.sendDone && op_ != Op::Read && units_.size() == expected_.size()) {
            ended_ = true;  // the last command of the ring test or the write
        }
        Leave();
        return status;
    }

    // A reply of the chosen form for the command just sent.
    Bytes MakeReply(const Unit &unit) {
        const bool modeEnter = unit.expected == kModeEnter;
        const uint8_t asked = unit.expected.size() == 7 ? unit.expected[6] : 0;
        Bytes reply;
        // Junk before the reply, never holding the byte 37 that starts both
        // replies.
        const size_t junk = in_.ConsumeIntegralInRange<size_t>(0, 3) == 3 ? in_.ConsumeIntegralInRange<size_t>(1, 8) : 0;
        for (size_t i = 0; i < junk; ++i) {
            uint8_t b = in_.ConsumeIntegral<uint8_t>();
            reply.push_back(b == 0x37 ? 0x38 : b);
        }
        const uint8_t form = in_.ConsumeIntegralInRange<uint8_t>(0, 4);
        if (form == 0 && modeEnter) {
            reply.insert(reply.end(), {0x37, 0x20, 0x00});
        } else if (form <= 2) {
            // A value reply: for the setting asked (form 0), or any setting
            // and value (form 1: up to 65535; form 2: any number).
            uint32_t setting = asked;
            uint32_t value = in_.ConsumeIntegral<uint16_t>();
            if (form >= 1) {
                setting = in_.ConsumeIntegralInRange<uint32_t>(0, 300);
            }
            if (form == 2) {
                value = in_.ConsumeIntegral<uint32_t>();
            }
            const std::string digits =
                std::string(in_.ConsumeBool() ? "0" : "") + std::to_string(setting);
            reply.push_back(0x37);
            reply.push_back(0x27);
            reply.insert(reply.end(), digits.begin(), digits.end());
            reply.push_back(0x1F);
            const std::string valueDigits = std::to_string(value);
            reply.insert(reply.end(), valueDigits.begin(), valueDigits.end());
            reply.push_back(0x00);
        } else if (form == 3) {
            // Raw bytes from the input, with every value-reply header broken
            // so that no value can be read from them.
            Bytes raw = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 140));
            for (size_t i = 1; i < raw.size(); ++i) {
                if (raw[i - 1] == 0x37 && raw[i] == 0x27) {
                    raw[i] = 0x28;
                }
            }
            reply.insert(reply.end(), raw.begin(), raw.end());
        } else {
            reply.insert(reply.end(), {0x37, 0x20, 0x00});  // an acknowledgement where a value is due
        }
        // Anything after the reply is ignored.
        if (in_.ConsumeIntegralInRange<uint8_t>(0, 7) == 7) {
            const Bytes tail = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(1, 16));
            reply.insert(reply.end(), tail.begin(), tail.end());
        }
        return reply;
    }

    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
        CHECK(!units_.empty(), 0);
        Unit &unit = units_.back();
        Enter(false);
        CHECK(op_ != Op::Ring, 0);
        // Only after a sent value request or mode-enter command.
        CHECK(unit.sendDone && unit.failure == 0, static_cast<long>(units_.size()));
        CHECK(unit.expected.size() == 7 || unit.expected == kModeEnter, static_cast<long>(unit.expected.size()));
        CHECK(!unit.replyEnded, static_cast<long>(unit.receives));
        CHECK(capacity == 128 && timeout == -1 && *received == 0, static_cast<long>(capacity));
        ++unit.receives;
        CHECK(unit.receives <= 16, static_cast<long>(unit.receives));

        const uint8_t statusPick = in_.ConsumeIntegral<uint8_t>();
        const uint32_t status = statusPick < 0xB0 ? kOk : statusPick < 0xE8 ? kNothingYet : PickFailure();
        // With status 0x80000003 the port mostly has nothing yet.
        const bool nothing = status == kNothingYet && in_.ConsumeIntegralInRange<uint8_t>(0, 3) != 0;
        Bytes reply = nothing ? Bytes() : MakeReply(unit);
        uint32_t stored = static_cast<uint32_t>(std::min<size_t>(reply.size(), capacity));
        const uint8_t countPick = in_.ConsumeIntegralInRange<uint8_t>(0, 15);
        if (countPick == 13 && stored > 0) {
            stored = in_.ConsumeIntegralInRange<uint32_t>(0, stored - 1);  // a short count
        } else if (countPick == 14) {
            // Claims more than it stored, still within the buffer: the rest
            // of the buffer is zero.
            const uint32_t claim = in_.ConsumeIntegralInRange<uint32_t>(stored, capacity);
            reply.resize(claim, 0x00);
            stored = claim;
        } else if (countPick == 15) {
            stored = capacity + in_.ConsumeIntegralInRange<uint32_t>(1, 1000);  // more than fits
        }
        if (!reply.empty()) {
            std::memcpy(buffer, reply.data(), std::min<size_t>(reply.size(), capacity));
        }
        *received = stored;

        // The link's rules.
        if (status != kOk && status != kNothingYet) {
            unit.replyEnded = true;
            EndUnit(unit, Translate(status));
        } else if (stored > capacity) {
            unit.replyEnded = true;
            EndUnit(unit, RESULT_PORT_ERROR);
        } else if (stored > 0) {
            unit.replyEnded = true;
            // The library copies the bytes into a block of their own: the
            // next block taken.
            if (FakePlatform::Allocations() + 1 == failAt_) {
                EndUnit(unit, RESULT_OUT_OF_MEMORY);
            } else {
                unit.delivered = true;
                unit.reply.assign(reply.begin(), reply.begin() + stored);
                ScoreReply(unit);
            }
        } else if (status == kOk || unit.receives == 16) {
            unit.replyEnded = true;
            EndUnit(unit, RESULT_NO_REPLY);
        }
        Leave();
        return status;
    }

    // What the library must make of a reply it kept.
    void ScoreReply(Unit &unit) {
        const Bytes &r = unit.reply;
        if (unit.expected == kModeEnter) {
            bool ack = false;
            for (size_t i = 2; i < r.size(); ++i) {
                ack = ack || (r[i - 2] == 0x37 && r[i - 1] == 0x20 && r[i] == 0x00);
            }
            if (!ack) {
                EndUnit(unit, RESULT_COMMUNICATION_ERROR);
            }
            return;
        }
        // A value reply: the first 37 27, digits, 1F, digits, 00.
        size_t p = 0;
        while (p + 1 < r.size() && !(r[p] == 0x37 && r[p + 1] == 0x27)) {
            ++p;
        }
        if (p + 1 >= r.size()) {
            EndUnit(unit, RESULT_BAD_REPLY);
            return;
        }
        p += 2;
        auto number = [&](uint8_t end, uint64_t *out) {
            const size_t start = p;
            uint64_t n = 0;
            while (p < r.size() && r[p] >= '0' && r[p] <= '9') {
                n = std::min<uint64_t>(n * 10 + (r[p] - '0'), 0xFFFFFFFFULL);
                ++p;
            }
            *out = n;
            return p > start && p < r.size() && r[p] == end;
        };
        uint64_t setting = 0;
        uint64_t value = 0;
        if (!number(0x1F, &setting) || setting > 255) {
            EndUnit(unit, RESULT_BAD_REPLY);
            return;
        }
        ++p;
        if (!number(0x00, &value) || value > 65535) {
            EndUnit(unit, RESULT_BAD_REPLY);
            return;
        }
        if (setting != unit.expected[6]) {
            EndUnit(unit, RESULT_COMMUNICATION_ERROR);
            return;
        }
        unit.value = static_cast<uint16_t>(value);
        unit.valueRead = true;
    }

    FuzzedDataProvider &in_;
    PortApi api_{};
    Op op_ = Op::Read;
    std::vector<Bytes> expected_;
    std::vector<Unit> units_;
    int failAt_ = 0;
    bool ended_ = false;
    bool usableDropped_ = false;
    size_t pausesSeen_ = 0;
    size_t pausesSinceProgress_ = 0;
    size_t pausesSinceStatus0_ = 0;
    uint32_t calls_ = 0;
};

FuzzPort *FuzzPort::current_ = nullptr;

}  // namespace

namespace {

const std::vector<int32_t> kReadResults = {RESULT_OK, RESULT_OUT_OF_MEMORY, RESULT_COMMUNICATION_ERROR,
                                           RESULT_PORT_ERROR, RESULT_NO_REPLY, RESULT_BAD_REPLY, RESULT_FAILURE};
const std::vector<int32_t> kWriteResults = {RESULT_OK,       RESULT_OUT_OF_MEMORY, RESULT_COMMUNICATION_ERROR,
                                            RESULT_PORT_ERROR, RESULT_NO_REPLY,    RESULT_NO_COMMAND,
                                            RESULT_FAILURE};
const std::vector<int32_t> kRingResults = {RESULT_OK,       RESULT_OUT_OF_MEMORY, RESULT_COMMUNICATION_ERROR,
                                           RESULT_PORT_ERROR, RESULT_NO_REPLY,    RESULT_FAILURE};
const std::vector<int32_t> kReadReports = {0, 12, 25, 37, 50, 62, 75, 87, 100};

bool OneOf(int32_t result, const std::vector<int32_t> &codes) {
    return std::find(codes.begin(), codes.end(), result) != codes.end();
}

std::vector<int32_t> g_reports;

void DORVEL_CALL OnProgress(int32_t percent, void *user) {
    CHECK(user == &g_reports, 0);
    CHECK(percent >= 0 && percent <= 100, percent);
    g_reports.push_back(percent);
}

// The host's record: 17 bytes in a larger heap block whose bytes after byte
// 16 are guard bytes, poisoned so that even a read of one is reported.
constexpr size_t kRecordBlock = 32;
constexpr uint8_t kGuard = 0xA5;

uint32_t PortCallBound(const std::vector<Bytes> &commands, size_t answered) {
    uint32_t bound = 0;
    for (const Bytes &command : commands) {
        bound += 1 + 16 * static_cast<uint32_t>(command.size());  // BeforeSend and at most 16 Sends per byte
    }
    return bound + 16 * static_cast<uint32_t>(answered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    FakePlatform::Reset();
    CHECK(FakePlatform::LiveBlocks() == 0, FakePlatform::LiveBlocks());
    const uint8_t failPick = in.ConsumeIntegral<uint8_t>();
    const int failAt = failPick >= 0xD0 ? failPick - 0xCF : 0;  // the 1st to 48th block, or none
    FakePlatform::FailAllocation(failAt);

    FuzzPort port(in);
    DorvelHandle engine = Initialize(port.api());
    if (engine == nullptr) {
        CHECK(failAt == 1, failAt);
        CHECK(FakePlatform::LiveBlocks() == 0, FakePlatform::LiveBlocks());
        return 0;
    }
    CHECK(failAt != 1, failAt);
    CHECK(RegisterCallback(engine, &OnProgress, &g_reports) == RESULT_OK, 0);

    uint8_t *block = static_cast<uint8_t *>(std::malloc(kRecordBlock));
    const int operations = 1 + in.ConsumeIntegralInRange<int>(0, 3);
    for (int n = 0; n < operations; ++n) {
        const int kind = in.ConsumeIntegralInRange<int>(0, 3);
        if (in.ConsumeIntegral<uint8_t>() == 0xFF) {
            port.api()->Usable = 0;  // unusable from the start
        } else {
            port.api()->Usable = 1;
        }
        uint16_t values[8];
        for (uint16_t &v : values) {
            v = in.ConsumeIntegral<uint16_t>();
        }
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        std::memset(block, kGuard, kRecordBlock);
        std::memcpy(block, values, sizeof(values));
        block[16] = flags;
        uint8_t before[kRecordBlock];
        std::memcpy(before, block, kRecordBlock);
        auto *setting = reinterpret_cast<BuzzerSetting *>(block);
        const BuzzerRingParam ring = {in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};

        g_reports.clear();
        const int allocsBefore = FakePlatform::Allocations();
        std::vector<Bytes> commands;
        size_t answered = 0;
        Op op = Op::Read;
        if (kind == 0) {
            for (int i = 0; i < 8; ++i) {
                if ((flags >> i) & 1U) {
                    commands.push_back(ValueRequest(static_cast<uint8_t>(119 + i)));
                    ++answered;
                }
            }
        } else if (kind == 1) {
            op = Op::Write;
            if (flags != 0) {
                commands = {kPrinterControl20, kModeEnter, SetValues(values, flags), kModeExit};
                answered = 1;
            }
        } else if (kind == 2) {
            op = Op::Ring;
            commands = {kPrinterControl20, RingCommand(ring.First, ring.Second), kPrinterControl20};
        }
        port.Begin(op, commands, failAt);

        ASAN_POISON_MEMORY_REGION(block + 17, kRecordBlock - 17);
        int32_t result = 0;
        switch (kind) {
            case 0: result = GetBuzzerSetting(engine, setting); break;
            case 1: result = SetBuzzerSetting(engine, setting); break;
            case 2: result = TestBuzzerRing(engine, &ring); break;
            default: {
                // A null record or engine: refused before anything happens.
                const int which = in.ConsumeIntegralInRange<int>(0, 3);
                result = which == 0   ? GetBuzzerSetting(engine, nullptr)
                         : which == 1 ? SetBuzzerSetting(engine, nullptr)
                         : which == 2 ? TestBuzzerRing(engine, nullptr)
                                      : GetBuzzerSetting(nullptr, setting);
                CHECK(result == RESULT_NULL_ARGUMENT, result);
                break;
            }
        }
        ASAN_UNPOISON_MEMORY_REGION(block + 17, kRecordBlock - 17);

        const int allocsAfter = FakePlatform::Allocations();
        const bool allocFailed = failAt > allocsBefore && failAt <= allocsAfter;
        const std::vector<Unit> &units = port.units();
        // No pause after the last port call, except the one before a retry
        // that found the port unusable.
        const size_t trailingPauses = FakePlatform::Pauses().size() - port.pausesSeen();
        const bool retryPending = !units.empty() && units.back().lastBusy && port.api()->Usable == 0;
        CHECK(trailingPauses == (retryPending ? 1U : 0U), static_cast<long>(trailingPauses));
        CHECK(port.calls() <= PortCallBound(commands, answered), static_cast<long>(port.calls()));
        CHECK(std::memcmp(block + 16, before + 16, kRecordBlock - 16) == 0, 0);  // flags and guard bytes
        CHECK(FakePlatform::LiveBlocks() <= 2, FakePlatform::LiveBlocks());    // the engine and its reply

        if (kind == 3) {
            CHECK(port.calls() == 0 && g_reports.empty() && !allocFailed, 0);
            CHECK(std::memcmp(block, before, kRecordBlock) == 0, 0);
        } else if (op == Op::Read) {
            CHECK(OneOf(result, kReadResults), result);
            CHECK(g_reports == kReadReports, static_cast<long>(g_reports.size()));
            bool allRead = true;
            int32_t predicted = RESULT_OK;
            bool predictable = !port.usableDropped() && !allocFailed;
            for (int i = 0; i < 8; ++i) {
                const Unit *unit = nullptr;
                for (const Unit &u : units) {
                    if (u.expected == ValueRequest(static_cast<uint8_t>(119 + i))) {
                        unit = &u;
                    }
                }
                uint16_t now;
                std::memcpy(&now, block + 2 * i, 2);
                const bool flagged = (flags >> i) & 1U;
                if (flagged && unit != nullptr && unit->valueRead && unit->failure == 0) {
                    CHECK(now == unit->value, i);
                } else {
                    CHECK(now == values[i], i);
                }
                if (flagged) {
                    allRead = allRead && unit != nullptr && unit->valueRead && unit->failure == 0;
                    if (predictable) {
                        CHECK(unit != nullptr, i);  // every flagged slot reached the port
                        if (unit->failure != 0) {
                            predicted = unit->failure;
                        } else {
                            CHECK(unit->valueRead, i);
                        }
                    }
                }
            }
            CHECK((result == RESULT_OK) == allRead, result);
            if (predictable) {
                CHECK(result == predicted, result);
            }
        } else {
            CHECK(std::memcmp(block, before, kRecordBlock) == 0, 0);  // never written
            int32_t firstFailure = 0;
            for (const Unit &u : units) {
                if (u.failure != 0 && firstFailure == 0) {
                    firstFailure = u.failure;
                }
            }
            std::vector<int32_t> reports;
            if (op == Op::Write) {
                CHECK(OneOf(result, kWriteResults), result);
                if (flags == 0) {
                    // The set-values block is still taken (and may fail).
                    CHECK(result == (allocFailed ? RESULT_OUT_OF_MEMORY : RESULT_NO_COMMAND), result);
                    CHECK(port.calls() == 0, 0);
                    CHECK(allocsAfter - allocsBefore == 1, allocsAfter - allocsBefore);
                } else {
                    const int32_t steps[4] = {10, 30, 80, 100};
                    for (size_t k = 0; k < units.size(); ++k) {
                        const Unit &u = units[k];
                        const bool ok = u.failure == 0 && u.sendDone && (k != 1 || u.delivered);
                        if (!ok) {
                            break;
                        }
                        reports.push_back(steps[k]);
                    }
                }
            } else {
                CHECK(OneOf(result, kRingResults), result);
                const bool firstOk = !units.empty() && units[0].failure == 0 && units[0].sendDone;
                if (firstOk) {
                    reports = {10, 30};
                    // The ring command's block is the second block taken.
                    if (allocsAfter >= allocsBefore + 2 && failAt != allocsBefore + 2) {
                        reports.insert(reports.end(), {50, 70});
                        if (units.size() >= 2 && units[1].failure == 0 && units[1].sendDone) {
                            reports.push_back(90);
                            if (units.size() == 3 && units[2].failure == 0 && units[2].sendDone) {
                                reports.push_back(100);
                            }
                        }
                    }
                }
            }
            if (!(op == Op::Write && flags == 0)) {
                CHECK(g_reports == reports, static_cast<long>(g_reports.size()));
                const bool complete = units.size() == commands.size() && units.back().failure == 0 &&
                                      units.back().sendDone;
                CHECK((result == RESULT_OK) == complete, result);
                if (!port.usableDropped()) {
                    const int32_t predicted =
                        firstFailure != 0 ? firstFailure : allocFailed ? RESULT_OUT_OF_MEMORY : RESULT_OK;
                    CHECK(result == predicted, result);
                }
            }
        }
    }
    std::free(block);
    Finalize(&engine);
    CHECK(engine == nullptr, 0);
    CHECK(FakePlatform::LiveBlocks() == 0, FakePlatform::LiveBlocks());
    return 0;
}
