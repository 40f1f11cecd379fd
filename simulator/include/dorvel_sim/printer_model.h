// The printer's side of the conversation, as a model that tests and tools
// drive with the bytes a host sends and read the printer's replies from.
//
// Portable standard C++17 (no operating-system calls), so that it builds for
// every host the library runs on. Every member function is thread-safe: one
// internal mutex guards the whole state.
//
// What the model understands (bytes in hex):
//
//   printer control   1B 53 1D 54 00 1B 61 00 1B 21 00  (command 20), and the
//                     short ones 1B 4D 30, 1B 4D 31, 1B 21 00, 1B 21 01,
//                     1B 25 01, 1B 25 00, 1C 2E; logged, no effect, no reply.
//   ring              1B 28 41 03 00 61 p1 p2: logged in Rings().
//   customized value  1D 28 45 nL nH fn data  (nL nH: bytes after them, LSB
//                     first), with
//                       fn 01 "IN"   mode-enter: setting mode, replies 37 20 00
//                       fn 02 "OUT"  mode-exit: back to normal mode, no reply
//                       fn 06 s      value request (either mode): replies
//                                    37 27 <s in decimal> 1F <value in decimal> 00
//                       fn 05 (s lo hi)*  set-values: applied in setting mode
//                                    only; outside it ignored and counted.
//
// A byte that cannot start or continue one of these is dropped and counted in
// UnrecognisedBytes(); a well-framed 1D 28 45 / 1B 28 41 command with an
// unknown function or length is dropped whole and its bytes counted too.
// Consecutive dropped bytes make one run, logged as one line ("unrecognised
// N byte(s): " and the first kRunSampleBytes of them) when the run ends: at
// the next command, or at EndConnection(). A run may span any number of
// Write() calls.
// Commands may arrive split over any number of Write() calls or several in
// one call; an incomplete command waits for its remaining bytes.
//
// Replies are queued as chunks: normally one chunk per reply; with
// Faults::splitReplyAt a reply is queued as two chunks. A port or transport
// delivers chunk by chunk (TakeReply), so one read never returns the bytes of
// two chunks. As on a real line, a reply nobody reads stays queued and is
// what the next read gets (DiscardReplies clears the queue).
//
// Defaults of the values (DefaultValue): every setting 0, except the buzzer
// settings 119..126 = 1, 3, 2, 5, 1, 0, 4, 10.
#ifndef DORVEL_SIM_PRINTER_MODEL_H
#define DORVEL_SIM_PRINTER_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dorvel {
namespace sim {

using Bytes = std::vector<uint8_t>;
using Values = std::array<uint16_t, 256>;

// Port statuses the simulated ports return.
constexpr uint32_t kPortOk = 0;
constexpr uint32_t kPortUnusable = 0x80000000U;   // a call on a port that stopped being usable
constexpr uint32_t kPortNothingYet = 0x80000003U; // Receive: no byte has arrived
constexpr uint32_t kPortBusy = 0x80000007U;       // Send: busy, try again

enum class Mode { Normal, Setting };

struct Ring {
    uint8_t first = 0;
    uint8_t second = 0;
    bool operator==(const Ring &other) const { return first == other.first && second == other.second; }
};

// Faults a test (or the program's options) can switch on. All are off by
// default. The first six act on the model's replies and so on every port and
// transport; the rest act on the port (InProcessPort honours all of them; the
// transports honour replyDelayMs and unusableAfterCalls, see transports.h).
//
// faultySetting narrows noReply, replyOtherSetting and garbledReply to the
// value requests for one setting: with it at 122, a read of 119..126 gets
// seven sound replies and one faulty one, and a mode-enter is acknowledged
// as usual. splitReplyAt is not narrowed.
struct Faults {
    bool noReply = false;            // understand commands but queue no reply
    uint32_t splitReplyAt = 0;       // >0: a reply is queued as its first N bytes and the rest
    bool replyOtherSetting = false;  // a value reply names setting s+1 (255 -> 0) with that value
    bool garbledReply = false;       // the last byte of a reply (its 00 terminator) becomes 0D
    int faultySetting = -1;          // 0..255: the three faults above act on this setting's value replies only
    uint32_t busySends = 0;          // the next N Send calls return kPortBusy accepting nothing
    uint32_t maxWriteBytes = 0;      // >0: a Send accepts at most N bytes
    int64_t unusableAfterCalls = -1; // >=0: after N port calls the port stops being usable
    uint32_t replyDelayMs = 0;       // a reply arrives this many ms after its command
    bool ignoreWrites = false;       // set-values in setting mode is understood and logged, but changes nothing
    int32_t clampWritesMax = -1;     // 0..65535: set-values stores min(value, this)
};

namespace detail {

// The model's queues and histories, each in one vector: its memory is taken
// as it grows and kept while the model lives, so a model serving for days
// holds the same blocks throughout (a deque gives a block back and takes a
// new one every few entries, and a server's memory drifts with them).

// First in, first out.
template <typename T>
class VectorQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    T &front() { return items_[head_]; }
    void push_back(T item) { items_.push_back(std::move(item)); }
    void pop_front() {
        if (++head_ == items_.size()) {
            clear();
        } else if (head_ >= 64 && 2 * head_ >= items_.size()) {
            // Never emptied (a host that sends faster than it reads): the
            // taken front goes, at a cost spread over the entries taken.
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }

private:
    std::vector<T> items_;
    size_t head_ = 0;
};

// The most recent entries, at most as many as the model keeps.
template <typename T>
class RecentEntries {
public:
    void Push(T item, size_t kept) {
        if (kept == 0) {
            return;
        }
        if (items_.size() < kept) {
            items_.push_back(std::move(item));  // next_ is 0 until the entries are as many as kept
            return;
        }
        items_[next_] = std::move(item);
        next_ = (next_ + 1) % items_.size();
    }
    // Oldest first.
    std::vector<T> Items() const {
        std::vector<T> items(items_.begin() + static_cast<std::ptrdiff_t>(next_), items_.end());
        items.insert(items.end(), items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(next_));
        return items;
    }
    // Keeps the newest `kept` (none: the memory goes too).
    void Keep(size_t kept) {
        std::vector<T> items = Items();
        if (items.size() > kept) {
            items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(kept));
        }
        if (kept == 0) {
            items.shrink_to_fit();
        }
        items_ = std::move(items);
        next_ = 0;
    }

private:
    std::vector<T> items_;
    size_t next_ = 0;  // the oldest entry, once the entries are as many as kept
};

}  // namespace detail

class PrinterModel {
public:
    // Called with each readable log line (what Log() records), outside the
    // model's lock; it may call the model.
    using LogSink = std::function<void(const std::string &line)>;

    PrinterModel();
    PrinterModel(const PrinterModel &) = delete;
    PrinterModel &operator=(const PrinterModel &) = delete;

    static uint16_t DefaultValue(uint8_t setting);

    // --- the host's side -------------------------------------------------
    // Takes bytes the host sent; understood commands take effect and queue
    // their replies at once.
    void Write(const uint8_t *data, size_t count);
    void Write(const Bytes &bytes) { Write(bytes.data(), bytes.size()); }

    // Moves up to max bytes of the front reply chunk into out (replacing its
    // contents); the rest of that chunk stays in front. Returns false (out
    // empty) when no reply is queued.
    bool TakeReply(Bytes &out, size_t max = SIZE_MAX);
    size_t QueuedReplyChunks() const;
    void DiscardReplies();

    // The host has gone (a transport's connection closed): the queued replies
    // are dropped, an unfinished command is dropped and logged ("unfinished
    // command dropped: N byte(s): ..."), and an open run of unrecognised
    // bytes is logged, so that the next host starts clean. The values and the
    // mode are kept, as a printer keeps them. Returns how many reply chunks
    // were dropped.
    size_t EndConnection();

    // --- state -------------------------------------------------------------
    Mode mode() const;
    uint16_t Value(uint8_t setting) const;
    void SetValue(uint8_t setting, uint16_t value);
    Values AllValues() const;        // every setting 0..255
    void SetAllValues(const Values &values);
    void ResetValues();              // back to DefaultValue for every setting

    // Rings() and Log() keep the most recent entries, kKeptEntries each
    // unless SetKeptEntries says otherwise, so that a model serving for days
    // does not grow without bound. 0 keeps none: Rings() and Log() stay
    // empty and the log lines go to the sink alone (for a model whose
    // history nobody asks for, as the program's, whose log is written as it
    // happens). Fewer than are kept already drops the oldest.
    static constexpr size_t kKeptEntries = 10000;
    void SetKeptEntries(size_t entries);
    // How many bytes of a run of unrecognised bytes its log line shows.
    static constexpr size_t kRunSampleBytes = 16;
    std::vector<Ring> Rings() const;
    uint64_t UnrecognisedBytes() const;
    uint64_t IgnoredSetValues() const;         // set-values commands outside setting mode
    uint64_t PrinterControlCommands() const;   // printer-control commands seen (any of them)
    std::vector<std::string> Log() const;      // one readable line per command understood
    size_t PendingInputBytes() const;          // bytes of an incomplete command, waiting

    // --- faults ------------------------------------------------------------
    Faults GetFaults() const;
    void SetFaults(const Faults &faults);
    // Used by ports: true (and one busy Send used up) while busySends > 0.
    bool ConsumeBusySend();

    void SetLogSink(LogSink sink);

private:
    enum class Parse { NeedMore, Consumed };

    Parse ParseOne(std::vector<std::string> &lines);
    // faulty: whether noReply, replyOtherSetting and garbledReply apply.
    void QueueReply(Bytes reply, bool faulty);
    void Note(std::vector<std::string> &lines, std::string line);
    void DropUnrecognised(size_t count);
    void EndRun(std::vector<std::string> &lines);
    void Emit(std::vector<std::string> &lines, std::string line);

    mutable std::mutex mutex_;
    Bytes input_;
    size_t parsed_ = 0;  // within Write: how many bytes of input_ are parsed
    detail::VectorQueue<Bytes> replies_;
    Mode mode_ = Mode::Normal;
    Values values_{};
    detail::RecentEntries<Ring> rings_;
    uint64_t unrecognised_ = 0;
    uint64_t runBytes_ = 0;  // the open run of unrecognised bytes, not yet logged
    Bytes runSample_;        // its first kRunSampleBytes
    uint64_t ignoredSetValues_ = 0;
    uint64_t printerControl_ = 0;
    size_t kept_ = kKeptEntries;
    detail::RecentEntries<std::string> log_;
    Faults faults_;
    LogSink sink_;
};

// Two hex digits per byte, separated by spaces ("1B 28 41").
std::string HexBytes(const uint8_t *data, size_t count);
inline std::string HexBytes(const Bytes &bytes) { return HexBytes(bytes.data(), bytes.size()); }

}  // namespace sim
}  // namespace dorvel

#endif
