/*
 * Plays a printer at the far end of a byte stream. Write appends host bytes to input_, and
 * ParseOne takes one command at a time off the front, changing mode, values and rings and queueing
 * answers that TakeReply later hands out in chunks. Bytes of an incomplete command wait in input_
 * for the next Write or are dropped by EndConnection. One mutex guards the state: the public calls
 * on a model's state lock it, while ParseOne, QueueReply and the logging helpers run under their
 * caller's lock and must not take it again. Settings in faults_ distort replies and writes on
 * purpose.
 */
#include "dorvel_sim/printer_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace dorvel {
namespace sim {

namespace {

struct FixedCommand {
    const char *name;
    Bytes bytes;
};

// The printer-control commands the printer knows, by their bytes.
const std::vector<FixedCommand> &KnownPrinterControl() {
    // ParseOne takes the first full match, so an entry must not be the beginning of a later one.
    // The first entry ends in the bytes of command 24 but counts as one command, because matching
    // starts at its first byte.
    static const std::vector<FixedCommand> commands = {
        {"printer-control 20 (standard mode, reset layout and font)",
         {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
        {"printer-control 22", {0x1B, 0x4D, 0x30}},
        {"printer-control 23", {0x1B, 0x4D, 0x31}},
        {"printer-control 24", {0x1B, 0x21, 0x00}},
        {"printer-control 25", {0x1B, 0x21, 0x01}},
        {"printer-control 28", {0x1B, 0x25, 0x01}},
        {"printer-control 29", {0x1B, 0x25, 0x00}},
        {"printer-control 30", {0x1C, 0x2E}},
    };
    return commands;
}

// The two headers differ in their first byte, so a frame can never match both.
constexpr uint8_t kRingHeader[3] = {0x1B, 0x28, 0x41};
constexpr uint8_t kCustHeader[3] = {0x1D, 0x28, 0x45};

// How a byte string compares with a pattern: it is the pattern (or starts
// with it), it is a proper prefix of it, or it differs.
enum class Match { Full, Prefix, No };

// Looks only at the bytes both sides have. Input 1B 4D against 1B 4D 31 gives Prefix, 1B 4D 31 41
// gives Full, and 1B 4D 30 gives No.
Match Compare(const uint8_t *input, size_t available, const uint8_t *pattern, size_t size) {
    const size_t n = std::min(available, size);
    if (!std::equal(input, input + n, pattern)) {
        return Match::No;
    }
    return n == size ? Match::Full : Match::Prefix;
}

// Writes ASCII digits with no terminator: 119 becomes 31 31 39.
void AppendDecimal(Bytes &out, unsigned value) {
    const std::string text = std::to_string(value);
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::string HexBytes(const uint8_t *data, size_t count) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", static_cast<unsigned>(data[i]));
        if (i != 0) {
            text += ' ';
        }
        text += cell;
    }
    return text;
}

// Settings 119 to 126 index the table from zero, so 122 reads entry 3 and gives 5. Settings
// outside that range start at 0.
uint16_t PrinterModel::DefaultValue(uint8_t setting) {
    static constexpr uint16_t kBuzzer[8] = {1, 3, 2, 5, 1, 0, 4, 10};
    if (setting >= 119 && setting <= 126) {
        return kBuzzer[setting - 119];
    }
    return 0;
}

PrinterModel::PrinterModel() {
    for (size_t s = 0; s < values_.size(); ++s) {
        values_[s] = DefaultValue(static_cast<uint8_t>(s));
    }
}

// A null pointer or zero count adds nothing and just tries the waiting bytes again. Lines are
// gathered under the lock and passed to the sink after its release, so a sink may call back into
// the model without deadlock.
void PrinterModel::Write(const uint8_t *data, size_t count) {
    std::vector<std::string> lines;
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (data != nullptr && count != 0) {
            input_.insert(input_.end(), data, data + count);
        }
        // Parsed commands are taken off the front once, at the end: erasing
        // each from the front of a long input would take quadratic time.
        parsed_ = 0;
        // Each Consumed result moves parsed_ on by at least one byte, so the loop ends. NeedMore
        // leaves parsed_ at the start of the incomplete command.
        while (parsed_ < input_.size() && ParseOne(lines) == Parse::Consumed) {
        }
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(parsed_));
        parsed_ = 0;
        if (!lines.empty()) {
            sink = sink_;  // a copy, made only when there is a line for it
        }
    }
    if (sink) {
        for (const std::string &line : lines) {
            sink(line);
        }
    }
}

// Clears what belongs to one connection: the unrecognised run, the unfinished input and the
// untaken replies. Mode, values, rings and counters carry over to the next host. The result counts
// chunks, so a split reply with both parts waiting counts as two.
size_t PrinterModel::EndConnection() {
    std::vector<std::string> lines;
    LogSink sink;
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Comes before the unfinished command is reported, so that the log keeps the order of the
        // stream.
        EndRun(lines);
        if (!input_.empty()) {
            const size_t shown = std::min(input_.size(), kRunSampleBytes);
            Emit(lines, "unfinished command dropped: " + std::to_string(input_.size()) + " byte(s): " +
                            HexBytes(input_.data(), shown) + (shown < input_.size() ? " ..." : ""));
            input_.clear();
        }
        dropped = replies_.size();
        replies_.clear();
        if (!lines.empty()) {
            sink = sink_;  // a copy, made only when there is a line for it
        }
    }
    if (sink) {
        for (const std::string &line : lines) {
            sink(line);
        }
    }
    return dropped;
}

// Closes any open run of unrecognised bytes first, since those bytes came before the command being
// logged.
void PrinterModel::Note(std::vector<std::string> &lines, std::string line) {
    EndRun(lines);
    Emit(lines, std::move(line));
}

// Turns a whole run of unrecognised bytes into one line. runBytes_ counts them all while
// runSample_ holds just the first few, hence the dots when they differ.
void PrinterModel::EndRun(std::vector<std::string> &lines) {
    if (runBytes_ == 0) {
        return;
    }
    std::string line = "unrecognised " + std::to_string(runBytes_) + " byte(s): " + HexBytes(runSample_);
    if (runBytes_ > runSample_.size()) {
        line += " ...";
    }
    runBytes_ = 0;
    runSample_.clear();
    Emit(lines, std::move(line));
}

// The line is copied only when both the log and the sink want it. With kept_ at 0 the log takes
// nothing, and without a sink as well the line is discarded.
void PrinterModel::Emit(std::vector<std::string> &lines, std::string line) {
    if (kept_ > 0 && sink_) {
        log_.Push(line, kept_);
        lines.push_back(std::move(line));
    } else if (kept_ > 0) {
        log_.Push(std::move(line), kept_);
    } else if (sink_) {
        lines.push_back(std::move(line));
    }
}

// Moves past the bytes without logging them; the line comes with the next EndRun. unrecognised_
// keeps growing across runs, while runBytes_ starts again at zero.
void PrinterModel::DropUnrecognised(size_t count) {
    count = std::min(count, input_.size() - parsed_);
    unrecognised_ += count;
    runBytes_ += count;
    // Cannot go below zero, because the insert below never takes more than the room left.
    const size_t room = kRunSampleBytes - runSample_.size();
    const uint8_t *first = input_.data() + parsed_;
    runSample_.insert(runSample_.end(), first, first + std::min(room, count));
    parsed_ += count;
}

// Tries fixed commands, then framed ones, and gives up a single byte only when neither could still
// match. On NeedMore nothing has changed, so the same bytes can be parsed again once more have
// arrived.
PrinterModel::Parse PrinterModel::ParseOne(std::vector<std::string> &lines) {
    const uint8_t *in = input_.data() + parsed_;
    const size_t available = input_.size() - parsed_;

    // Fixed printer-control commands.
    bool waiting = false;
    for (const FixedCommand &command : KnownPrinterControl()) {
        const Match match = Compare(in, available, command.bytes.data(), command.bytes.size());
        if (match == Match::Full) {
            parsed_ += command.bytes.size();
            ++printerControl_;
            Note(lines, command.name);
            return Parse::Consumed;
        }
        if (match == Match::Prefix) {
            // Only noted, since a later entry may still match in full and the framed commands have
            // yet to be tried.
            waiting = true;
        }
    }

    // Framed commands: three header bytes, two length bytes, then that many.
    const bool ring = Compare(in, available, kRingHeader, 3) != Match::No;
    const bool cust = Compare(in, available, kCustHeader, 3) != Match::No;
    if (ring || cust) {
        if (available < 5) {
            return Parse::NeedMore;
        }
        // The length is sent low byte first: 03 00 means 3, for a frame of 8 bytes in all. The
        // largest frame is 65540 bytes.
        const size_t length = static_cast<size_t>(in[3]) | (static_cast<size_t>(in[4]) << 8);
        const size_t total = 5 + length;
        if (available < total) {
            return Parse::NeedMore;
        }
        const uint8_t *body = in + 5;  // function byte and data
        bool understood = true;
        // The length is tested before the body is read, so an empty frame never reads past its
        // end. For example, 1B 28 41 03 00 61 02 05 records the pair 02 05.
        if (ring && length == 3 && body[0] == 0x61) {
            rings_.Push(Ring{body[1], body[2]}, kept_);
            Note(lines, "ring " + HexBytes(body + 1, 2));
        } else if (cust && length == 3 && body[0] == 0x01 && body[1] == 'I' && body[2] == 'N') {
            mode_ = Mode::Setting;
            Note(lines, "mode-enter (setting mode)");
            // A negative faultySetting makes the reply faults apply to every reply, this one
            // included. The mode has already changed, even if the fault then suppresses the
            // answer.
            QueueReply(Bytes{0x37, 0x20, 0x00}, faults_.faultySetting < 0);
        } else if (cust && length == 4 && body[0] == 0x02 && body[1] == 'O' && body[2] == 'U' && body[3] == 'T') {
            mode_ = Mode::Normal;
            Note(lines, "mode-exit (normal mode)");
        } else if (cust && length == 2 && body[0] == 0x06) {
            // Answered in either mode. Setting 119 with value 1 gives 37 27 31 31 39 1F 31 00: the
            // number and value in decimal, split by 1F and ended by 00.
            uint8_t setting = body[1];
            Note(lines, "value request " + std::to_string(setting) + " -> " + std::to_string(values_[setting]));
            const bool faulty = faults_.faultySetting < 0 || faults_.faultySetting == setting;
            if (faulty && faults_.replyOtherSetting) {
                // Wraps from 255 to 0. The value sent is that of the other setting too, while the
                // line logged above shows what was asked.
                setting = static_cast<uint8_t>(setting + 1);
            }
            Bytes reply{0x37, 0x27};
            AppendDecimal(reply, setting);
            reply.push_back(0x1F);
            AppendDecimal(reply, values_[setting]);
            reply.push_back(0x00);
            QueueReply(std::move(reply), faulty);
        } else if (cust && length >= 4 && (length - 1) % 3 == 0 && body[0] == 0x05) {
            std::string records;
            const size_t count = (length - 1) / 3;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t *record = body + 1 + 3 * i;
                // Low byte first, so the record 77 2C 01 sets 119 to 300. If a setting occurs
                // twice, the last record wins.
                const uint16_t value = static_cast<uint16_t>(record[1] | (record[2] << 8));
                if (mode_ == Mode::Setting && !faults_.ignoreWrites) {
                    const bool clamp = faults_.clampWritesMax >= 0 && value > faults_.clampWritesMax;
                    // The cast loses nothing, as the limit is not negative and lies below a 16-bit
                    // value. The log below still shows the value the host sent.
                    values_[record[0]] = clamp ? static_cast<uint16_t>(faults_.clampWritesMax) : value;
                }
                records += ' ' + std::to_string(record[0]) + '=' + std::to_string(value);
            }
            if (mode_ == Mode::Setting && faults_.ignoreWrites) {
                Note(lines, "set-values not applied (fault ignore-writes):" + records);
            } else if (mode_ == Mode::Setting) {
                Note(lines, "set-values" + records);
            } else {
                // Counts commands, not the records in them.
                ++ignoredSetValues_;
                Note(lines, "set-values ignored outside setting mode:" + records);
            }
        } else {
            understood = false;
        }
        if (!understood) {
            // Skips the whole frame, so that its body is not parsed as further commands.
            DropUnrecognised(total);
        } else {
            parsed_ += total;
        }
        return Parse::Consumed;
    }

    if (waiting) {
        return Parse::NeedMore;
    }
    // Giving up one byte at a time lets parsing pick up again at the next byte that starts a
    // command.
    DropUnrecognised(1);
    return Parse::Consumed;
}

// The faulty flag governs the missing and garbled replies, but splitting applies to any reply. A
// split at 2 turns 37 20 00 into 37 20 and 00; a split at or past the end leaves the reply whole.
void PrinterModel::QueueReply(Bytes reply, bool faulty) {
    if (faulty && faults_.noReply) {
        return;
    }
    if (faulty && faults_.garbledReply && !reply.empty()) {
        reply.back() = 0x0D;
    }
    const size_t split = faults_.splitReplyAt;
    if (split > 0 && split < reply.size()) {
        replies_.push_back(Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(split)));
        replies_.push_back(Bytes(reply.begin() + static_cast<std::ptrdiff_t>(split), reply.end()));
        return;
    }
    replies_.push_back(std::move(reply));
}

// Never joins two chunks, so the boundary of a split reply survives. If max is smaller than the
// front chunk, the rest stays at the front for the next call. False also comes back for a max of
// 0, with replies still waiting.
bool PrinterModel::TakeReply(Bytes &out, size_t max) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    if (replies_.empty() || max == 0) {
        return false;
    }
    Bytes &front = replies_.front();
    const size_t n = std::min(max, front.size());
    out.assign(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    if (front.empty()) {
        replies_.pop_front();
    }
    return true;
}

size_t PrinterModel::QueuedReplyChunks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_.size();
}

// Unlike EndConnection, leaves unfinished input in place.
void PrinterModel::DiscardReplies() {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.clear();
}

Mode PrinterModel::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

uint16_t PrinterModel::Value(uint8_t setting) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_[setting];
}

// Sets the value directly, whatever the mode and the write faults.
void PrinterModel::SetValue(uint8_t setting, uint16_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[setting] = value;
}

Values PrinterModel::AllValues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

void PrinterModel::SetAllValues(const Values &values) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = values;
}

void PrinterModel::ResetValues() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t s = 0; s < values_.size(); ++s) {
        values_[s] = DefaultValue(static_cast<uint8_t>(s));
    }
}

std::vector<Ring> PrinterModel::Rings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rings_.Items();
}

uint64_t PrinterModel::UnrecognisedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unrecognised_;
}

uint64_t PrinterModel::IgnoredSetValues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ignoredSetValues_;
}

uint64_t PrinterModel::PrinterControlCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return printerControl_;
}

std::vector<std::string> PrinterModel::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.Items();
}

size_t PrinterModel::PendingInputBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size();
}

Faults PrinterModel::GetFaults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void PrinterModel::SetFaults(const Faults &faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

// Testing and counting down under one lock keeps two senders from both using up the last busy
// answer.
bool PrinterModel::ConsumeBusySend() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_.busySends == 0) {
        return false;
    }
    --faults_.busySends;
    return true;
}

void PrinterModel::SetKeptEntries(size_t entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_ = entries;
    log_.Keep(kept_);
    rings_.Keep(kept_);
}

// A Write or EndConnection already past its lock holds its own copy, so the old sink may still be
// called after this returns.
void PrinterModel::SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

}  // namespace sim
}  // namespace dorvel
