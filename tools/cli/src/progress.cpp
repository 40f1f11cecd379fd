/*
 * Draws one stderr line with a bar per printer and redraws it in place on each report. OnProgress
 * scales a call's percentage to the printer's whole run and passes it to Report, which may be
 * called from several threads, so the mutex covers both the percentages and the drawing.
 */
#include "progress.h"

#include <cstdio>

namespace dorvel_cli {

ProgressDisplay::ProgressDisplay(bool enabled, std::vector<std::string> labels)
    : enabled_(enabled), labels_(std::move(labels)), percents_(labels_.size(), -1) {}

void ProgressDisplay::Report(size_t printer, int32_t percent) {
    if (!enabled_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    percents_[printer] = percent;
    std::string line = "\r";
    for (size_t i = 0; i < labels_.size(); ++i) {
        const int shown = percents_[i] < 0 ? 0 : percents_[i] > 100 ? 100 : percents_[i];
        // Each of the 20 cells stands for 5 percent, rounded down: 47 gives 9 '#' and 11 dots.
        const int filled = shown / 5;
        line += (i > 0 ? "  " : "") + labels_[i] + " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(20 - filled), '.') + "] ";
        char number[8];
        std::snprintf(number, sizeof number, "%3d%%", shown);
        line += number;
    }
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressDisplay::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

void DORVEL_CALL OnProgress(int32_t percent, void *user) {
    auto *target = static_cast<ProgressTarget *>(user);
    if (target->done > 0 && percent == 0) {
        return;
    }
    // With done 1, count 4 and percent 50 the bar shows 150 / 4 = 37.
    target->display->Report(target->printer, (target->done * 100 + percent) / target->count);
}

}  // namespace dorvel_cli
