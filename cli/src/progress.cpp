/*
 * Formats the progress of several printers as one line and keeps it current on stderr while their
 * threads report. OnProgress scales a library call's percentage to the printer's whole run and
 * passes it to Report, which stores it in an atomic and draws if a redraw is due. Draw, with the
 * mutex held, copies the atomics into the printer records, where Finished marks the ends. Close
 * wipes the line once reporting is over.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dorvel_cli {
namespace {

// The -1 of a printer without a report shows as 0.
int Clamped(int percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }

std::string Bar(int percent, size_t width) {
    // Rounds down, so 99% of 20 cells fills 19 and only 100% fills the bar.
    const size_t filled = static_cast<size_t>(Clamped(percent)) * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

// Padded to four characters, so the line does not shift as numbers grow; clamping keeps the text
// within the buffer.
std::string Percent(int percent) {
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", Clamped(percent));
    return number;
}

// A printer's own bar stops where it failed; one that succeeded is full.
int Shown(const PrinterProgress &printer) { return printer.finished && !printer.failed ? 100 : printer.percent; }

}  // namespace

bool ShowProgress(const std::string &mode) {
    if (mode != "auto") {
        return mode == "always";
    }
    const char *term = std::getenv("TERM");
    return isatty(STDERR_FILENO) != 0 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

std::string ProgressLine(const std::vector<std::string> &labels, const std::vector<PrinterProgress> &printers,
                         size_t columns) {
    // Guards the unsigned subtraction against 0 columns.
    const size_t room = columns > 1 ? columns - 1 : 0;
    // One bar each, from 20 columns of bar down to 10.
    size_t fixed = 0;  // everything but the bars
    for (size_t i = 0; i < labels.size(); ++i) {
        fixed += (i > 0 ? 2 : 0) + labels[i].size() + 1 + 2 + 1 + 4;  // "  LABEL [] NNN%"
    }
    // Two labels of 7 characters take 15 + 17 = 32 columns without bars. With room for 59, widths
    // 20 (72) and 15 (62) are too wide and 10 (52) fits.
    for (size_t width = 20; width >= 10; width -= 5) {
        if (fixed + labels.size() * width > room) {
            continue;
        }
        std::string line;
        for (size_t i = 0; i < labels.size(); ++i) {
            line += (i > 0 ? "  " : "") + labels[i] + " " + Bar(Shown(printers[i]), width) + " " +
                    Percent(Shown(printers[i]));
        }
        return line;
    }
    size_t done = 0;
    size_t failed = 0;
    long total = 0;
    for (const PrinterProgress &printer : printers) {
        done += printer.finished && !printer.failed ? 1 : 0;
        failed += printer.failed ? 1 : 0;
        total += printer.finished ? 100 : Clamped(printer.percent);  // a failed printer is done too
    }
    // One printer done, one failed and one at 40 give 240 / 3 = 80.
    const int overall = printers.empty() ? 0 : static_cast<int>(total / static_cast<long>(printers.size()));
    std::string line = std::to_string(printers.size()) + (printers.size() == 1 ? " printer: " : " printers: ") +
                       std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
                       std::to_string(overall) + "%";
    // Needs a space, two brackets and at least 10 cells, which also keeps the subtraction below
    // from wrapping. A 33-character text with room for 50 gets 14 cells.
    if (line.size() + 1 + 2 + 10 <= room) {
        line += " " + Bar(overall, std::min<size_t>(20, room - line.size() - 3));
    }
    return line.size() > room ? line.substr(0, room) : line;
}

namespace {

int64_t Nanoseconds(std::chrono::steady_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

}  // namespace

// Both arrays take their size from labels_, not from the parameter, which has been moved from;
// this relies on labels_ being declared before them.
ProgressDisplay::ProgressDisplay(bool enabled, std::vector<std::string> labels)
    : enabled_(enabled),
      labels_(std::move(labels)),
      percents_(new std::atomic<int>[labels_.size()]),
      printers_(labels_.size()) {
    for (size_t i = 0; i < labels_.size(); ++i) {
        percents_[i].store(-1);
    }
}

void ProgressDisplay::Draw() {
    for (size_t i = 0; i < printers_.size(); ++i) {
        printers_[i].percent = percents_[i].load(std::memory_order_relaxed);
    }
    // The carriage return overwrites the old line in place, and the escape sequence erases what a
    // longer one left behind.
    const std::string line = "\r" + ProgressLine(labels_, printers_, TerminalColumns(STDERR_FILENO)) + "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
    nextDraw_.store(Nanoseconds(std::chrono::steady_clock::now() + kRedrawInterval));
}

void ProgressDisplay::Report(size_t printer, int32_t percent) {
    // Read without a lock, so the listener has to be set before printers start to report.
    if (listener_) {
        listener_(printer, percent);
    }
    if (!enabled_) {
        return;
    }
    // Relaxed order is enough, as the number stands alone and no other data depends on it.
    percents_[printer].store(percent, std::memory_order_relaxed);
    // Spares most reports the lock. nextDraw_ starts at 0, so the first report draws.
    if (Nanoseconds(std::chrono::steady_clock::now()) < nextDraw_.load()) {
        return;
    }
    // Due: one of the printers that find it so draws; the others go on.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    // Tested again because another thread may have drawn between the first test and taking the
    // lock.
    if (lock.owns_lock() && Nanoseconds(std::chrono::steady_clock::now()) >= nextDraw_.load()) {
        Draw();
    }
}

void ProgressDisplay::Finished(size_t printer, bool failed) {
    if (!enabled_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated call must not count twice, or finished_ would miss its match with the number of
    // printers.
    if (printers_[printer].finished) {
        return;
    }
    printers_[printer].finished = true;
    printers_[printer].failed = failed;
    ++finished_;
    // The last printer's end is drawn at once: the bar ends where the run did.
    if (finished_ == printers_.size() && drawn_) {
        Draw();
    }
}

void ProgressDisplay::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        // A second Close writes nothing, but a report after this one could draw the line again.
        drawn_ = false;
    }
}

void DORVEL_CALL OnProgress(int32_t percent, void *user) {
    auto *target = static_cast<ProgressTarget *>(user);
    // Stored before the skip below, so the target also shows the opening 0 of a later call.
    target->percent = percent;
    if (target->done > 0 && percent == 0) {
        return;
    }
    // The fourth of 8 calls at 50 gives (3 * 100 + 50) / 8 = 43.
    target->display->Report(target->printer, (target->done * 100 + percent) / target->count);
}

}  // namespace dorvel_cli
