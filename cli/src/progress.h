// The progress bar on stderr, fed by the library's progress reports.
#ifndef DORVEL_CLI_PROGRESS_H
#define DORVEL_CLI_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvel.h"

namespace dorvel_cli {

// Whether to draw the bar for --progress mode: "always", "never", or "auto":
// when stderr is a terminal that is not TERM=dumb.
bool ShowProgress(const std::string &mode);

// The columns of the terminal on fd (TIOCGWINSZ; on Windows the console's
// window), 80 when it cannot be told. One file per platform
// (posix/terminal_columns.cpp, windows/terminal_columns.cpp).
size_t TerminalColumns(int fd);

// Where each printer stands.
struct PrinterProgress {
    int percent = -1;      // -1 before its first report
    bool finished = false; // the run of this printer is over
    bool failed = false;   // ... and it failed
};

// The bar's line for printers, at most columns - 1 wide (a line that fills
// the last column wraps on some terminals): one bar per printer, as
// "LABEL [#####...............]  25%", narrowed as needed, or, when they do
// not fit, one summary bar "37 printers: 12 done, 1 failed, 58% [####....]".
std::string ProgressLine(const std::vector<std::string> &labels, const std::vector<PrinterProgress> &printers,
                         size_t columns);

// One line on stderr. Redrawn at most every 50 ms, whichever printer
// reported, and once more when the last printer is finished, so that its
// cost does not grow with the number of reports; it is as wide as the
// terminal is at each redraw. A report between redraws only stores its
// percentage (no lock), so printers do not queue up behind one another.
class ProgressDisplay {
public:
    ProgressDisplay(bool enabled, std::vector<std::string> labels);
    void Report(size_t printer, int32_t percent);
    // The printer's run is over (ok or failed).
    void Finished(size_t printer, bool failed);
    // Clears the line, if one was drawn.
    void Close();
    // Called with every report (printer, overall percent), bar or not, on
    // the reporting printer's thread: how dorvel serve follows its runs.
    void SetListener(std::function<void(size_t, int)> listener) { listener_ = std::move(listener); }

    static constexpr std::chrono::milliseconds kRedrawInterval{50};

private:
    void Draw();  // with mutex_ held

    bool enabled_;
    std::function<void(size_t, int)> listener_;
    std::vector<std::string> labels_;
    std::unique_ptr<std::atomic<int>[]> percents_;  // -1 before the first report
    std::atomic<int64_t> nextDraw_{0};  // steady-clock nanoseconds before which no report redraws
    std::mutex mutex_;                   // guards what follows and the drawing
    std::vector<PrinterProgress> printers_;
    size_t finished_ = 0;
    bool drawn_ = false;
};

// One printer's bar. A get reads its slots with one library call each; call
// number `done` of `count` fills its share of the bar: overall =
// (done * 100 + percent) / count. The 0 that opens every call after the
// first is the point the previous call's 100 already drew, and is skipped.
struct ProgressTarget {
    ProgressDisplay *display;
    size_t printer;
    int32_t done = 0;
    int32_t count = 1;
    int32_t percent = -1;  // the last report of the call under way, as the library gave it
};

// A write's report once printer-control 20 is sent, as it goes on to send
// mode-enter: from then on the printer may be in its setting mode.
constexpr int32_t kModeEnterProgress = 10;

// The library's progress callback; user is a ProgressTarget.
void DORVEL_CALL OnProgress(int32_t percent, void *user);

}  // namespace dorvel_cli

#endif
