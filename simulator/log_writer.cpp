/*
 * Writes log lines to a descriptor so that a reader that falls behind costs lines and not the
 * caller's time. Add writes a line directly while nothing older is waiting; what the descriptor
 * does not take goes to held_, which the thread in Drain swaps out and writes. Both paths call
 * WriteNow under mutex_, so their output keeps its order. Finish wakes and joins the thread, and
 * from then on Add only counts lines as dropped.
 */
#include "dorvel_sim/log_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>

namespace dorvel {
namespace sim {

namespace {

std::string DroppedNotice(uint64_t lines) {
    return "dorvel-printer-sim: " + std::to_string(lines) + " log line(s) dropped: the log's reader fell behind\n";
}

uint64_t LinesIn(const std::string &text, size_t from) {
    return static_cast<uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), '\n'));
}

}  // namespace

LogWriter::~LogWriter() { Finish(); }

bool LogWriter::Start() {
    try {
        thread_ = std::thread([this] { Drain(); });
    } catch (const std::system_error &) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

void LogWriter::Line(const std::string &text) { Add(text, false); }

void LogWriter::LastLine(const std::string &text) { Add(text, true); }

void LogWriter::Add(const std::string &text, bool pastBound) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_ || broken_) {
        ++dropped_;
        return;
    }
    // The notice travels in the same string as the line, so both are written, held or dropped
    // together. After 3 drops, the next line accepted is preceded by a notice of 3.
    std::string line = unreported_ > 0 ? DroppedNotice(unreported_) : std::string();
    line += text;
    line += '\n';
    size_t done = 0;
    // A direct write is allowed only when no line is held and the thread has no batch out;
    // otherwise this line would overtake older ones.
    if (held_.empty() && !draining_) {
        while (done < line.size()) {
            const ssize_t n = WriteNow(line.data() + done, line.size() - done);
            if (n < 0) {
                broken_ = true;
                ++dropped_;
                return;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (done == line.size()) {
            unreported_ = 0;
            return;
        }
    }
    // A line begun is held whole, past the bound if need be, so that no
    // line is cut.
    if (done == 0 && !pastBound && held_.size() + inFlight_ + line.size() > heldBytes_) {
        ++dropped_;
        ++unreported_;
        return;
    }
    unreported_ = 0;
    held_.append(line, done, std::string::npos);
    wake_.notify_one();
}

void LogWriter::Drain() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !held_.empty() || finishing_; });
        if (held_.empty()) {
            break;  // finishing, and all written
        }
        std::string out;
        out.swap(held_);
        draining_ = true;
        // The batch has left held_ but still occupies memory, so Add keeps counting its unwritten
        // bytes against heldBytes_.
        inFlight_ = out.size();
        lock.unlock();
        size_t at = 0;
        Clock::time_point lastProgress = Clock::now();
        bool givenUp = false;
        while (at < out.size() && !givenUp) {
            ssize_t n = 0;
            {
                // The lock covers one write at a time and is free during WaitForRoom, so Add can
                // queue lines while a batch is stuck.
                std::lock_guard<std::mutex> relock(mutex_);
                n = WriteNow(out.data() + at, out.size() - at);
                if (n > 0) {
                    inFlight_ -= static_cast<size_t>(n);
                } else if (n < 0) {
                    broken_ = true;
                }
                // The stall is timed from the later of the last progress and the call to Finish,
                // so a reader already stuck for minutes still gets the full finishStallMs_.
                const Clock::time_point since = std::max(lastProgress, finishingSince_);
                givenUp = n < 0 || (n == 0 && finishing_ &&
                                    Clock::now() - since >= std::chrono::milliseconds(finishStallMs_));
            }
            if (n > 0) {
                at += static_cast<size_t>(n);
                lastProgress = Clock::now();
            } else if (!givenUp) {
                WaitForRoom(100);
            }
        }
        lock.lock();
        if (givenUp) {
            // What is left is lost; a line cut in the middle counts whole.
            dropped_ += LinesIn(out, at) + LinesIn(held_, 0);
            held_.clear();
        }
        inFlight_ = 0;
        draining_ = false;
    }
    finished_ = true;
}

uint64_t LogWriter::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void LogWriter::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finishing_) {
            finishing_ = true;
            finishingSince_ = std::chrono::steady_clock::now();
        }
    }
    // finishing_ was set under the mutex, so Drain either sees it before waiting or gets this
    // wake-up.
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ += LinesIn(held_, 0);  // held with no thread to write it
    held_.clear();
    finished_ = true;
}

}  // namespace sim
}  // namespace dorvel
