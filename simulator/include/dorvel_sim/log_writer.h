// dorvel-printer-sim's log (POSIX only): lines written to a descriptor
// (stderr) as they happen, from any serving thread, without ever holding up
// serving.
//
// A line is written at once, on the caller's thread, while the descriptor
// takes it; so a command's line is out before its reply. When the reader
// falls behind (a full pipe), lines wait in memory, at most kHeldBytes of
// them, for a thread of the log's own to write as the reader takes them, in
// order; beyond that a line is dropped and counted, and the next line written
// is preceded by "N log line(s) dropped: the log's reader fell behind".
#ifndef DORVEL_SIM_LOG_WRITER_H
#define DORVEL_SIM_LOG_WRITER_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace dorvel {
namespace sim {

class LogWriter {
public:
    static constexpr size_t kHeldBytes = 1 << 20;
    // How long Finish waits for a reader that takes nothing.
    static constexpr int kFinishStallMs = 5000;

    explicit LogWriter(int fd, size_t heldBytes = kHeldBytes, int finishStallMs = kFinishStallMs);
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    // Starts the log's thread; false (errno set) when none can be had.
    bool Start();
    // Writes text and a newline, or holds or drops it (see above).
    void Line(const std::string &text);
    // As Line, but held past the bound when the reader is behind: the one
    // line that says how the run ended (and how many lines it lost) is not
    // lost itself for a log that is full at the end.
    void LastLine(const std::string &text);
    // The lines dropped so far.
    uint64_t Dropped() const;
    // Writes what is held, giving up once the reader has taken nothing for
    // finishStallMs since Finish was called, and stops the thread;
    // idempotent. Lines after it are dropped.
    void Finish();

private:
    // Writes what the descriptor takes now without waiting, at most a
    // pipe's atomic write per call: the bytes written, 0 for none now, -1
    // for never (the reader is gone).
    ssize_t WriteNow(const char *data, size_t count);
    // Waits up to ms for the descriptor to take more.
    void WaitForRoom(int ms) const;
    void Drain();  // the log's thread
    void Add(const std::string &text, bool pastBound);

    const int fd_;
    const size_t heldBytes_;
    const int finishStallMs_;
    bool pollable_ = true;  // false for a regular file, which always takes what is written
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string held_;          // waiting for the log's thread, in order
    bool draining_ = false;     // the log's thread writes what it took from held_
    size_t inFlight_ = 0;       // bytes the log's thread took and has not yet written
    uint64_t dropped_ = 0;
    uint64_t unreported_ = 0;   // dropped lines the log does not mention yet
    bool broken_ = false;       // the descriptor takes no more, ever: every line is dropped
    bool finishing_ = false;
    std::chrono::steady_clock::time_point finishingSince_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace sim
}  // namespace dorvel

#endif
