// The progress bar on stderr, fed by the library's progress reports.
#ifndef DORVEL_CLI_PROGRESS_H
#define DORVEL_CLI_PROGRESS_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dorvel.h"

namespace dorvel_cli {

// One line on stderr, redrawn for every report of any printer.
class ProgressDisplay {
public:
    ProgressDisplay(bool enabled, std::vector<std::string> labels);
    void Report(size_t printer, int32_t percent);
    // Clears the line, if one was drawn.
    void Close();

private:
    bool enabled_;
    std::vector<std::string> labels_;
    std::vector<int> percents_;
    std::mutex mutex_;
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
};

// The library's progress callback; user is a ProgressTarget.
void DORVEL_CALL OnProgress(int32_t percent, void *user);

}  // namespace dorvel_cli

#endif
