// The progress bar: its line fits the terminal, many printers share one
// summary bar, and it is redrawn at most about 20 times a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "cli_test_support.h"
#include "progress.h"

namespace dorvel_cli {
namespace {

// One entry for each percentage, in order, with the other fields left at their defaults.
std::vector<PrinterProgress> At(std::vector<int> percents) {
    std::vector<PrinterProgress> printers;
    for (const int percent : percents) {
        PrinterProgress printer;
        printer.percent = percent;
        printers.push_back(printer);
    }
    return printers;
}

// 25% of 20 cells fills 5. A percentage of -1 is drawn as 0%, and the number is padded so that the
// line keeps its width from 0 to 100.
TEST(ProgressLine, OneBarPerPrinterWhileTheyFit) {
    EXPECT_EQ(ProgressLine({"sim"}, At({25}), 80), "sim [#####...............]  25%");
    EXPECT_EQ(ProgressLine({"a", "b"}, At({-1, 100}), 80),
              "a [....................]   0%  b [####################] 100%");
}

TEST(ProgressLine, NarrowerBarsBeforeTheSummary) {
    // Two bars of 20 need 2 * 44 + 2 columns, of 10 2 * 34 + 2 = 70 (the
    // last column is never used).
    const std::vector<std::string> labels = {"tcp://192.0.2.10", "tcp://192.0.2.11", "tcp://192.0.2.12"};
    EXPECT_EQ(ProgressLine({labels[0], labels[1]}, At({50, 50}), 80),
              "tcp://192.0.2.10 [#####.....]  50%  tcp://192.0.2.11 [#####.....]  50%");
    // 71 columns leave 70 to use, exactly what the two narrow bars take; one column less and the
    // summary replaces them.
    EXPECT_EQ(ProgressLine({labels[0], labels[1]}, At({50, 50}), 71).size(), 70U);
    EXPECT_EQ(ProgressLine({labels[0], labels[1]}, At({50, 50}), 70),
              "2 printers: 0 done, 0 failed, 50% [##########..........]");
    // Three do not fit in 80 even with bars of 10.
    EXPECT_EQ(ProgressLine(labels, At({50, 50, 50}), 80), "3 printers: 0 done, 0 failed, 50% [##########..........]");
    // Three bars of 20 take 3 * 44 + 2 * 2 = 136 columns, well within 200.
    EXPECT_EQ(ProgressLine(labels, At({50, 50, 50}), 200),
              "tcp://192.0.2.10 [##########..........]  50%  tcp://192.0.2.11 [##########..........]  50%  "
              "tcp://192.0.2.12 [##########..........]  50%");
}

TEST(ProgressLine, ManyPrintersShareOneSummaryBar) {
    std::vector<std::string> labels(37, "sim:state");
    std::vector<PrinterProgress> printers = At(std::vector<int>(37, 0));
    for (size_t i = 0; i < 13; ++i) {
        // Their percent stays 0, so the expected 59% shows that a finished printer counts as 100
        // in the average, the failed one included.
        printers[i].finished = true;  // 12 done, 1 failed
    }
    printers[12].failed = true;
    for (size_t i = 13; i < 37; ++i) {
        printers[i].percent = 37;
    }
    // (13 * 100 + 24 * 37) / 37 = 59
    EXPECT_EQ(ProgressLine(labels, printers, 80), "37 printers: 12 done, 1 failed, 59% [###########.........]");
    // The text takes 35 columns, and a space with a bar of 10 in brackets takes 13 more. These 48
    // need a terminal of 49, as the last column stays free.
    EXPECT_EQ(ProgressLine(labels, printers, 49), "37 printers: 12 done, 1 failed, 59% [#####.....]");
    EXPECT_EQ(ProgressLine(labels, printers, 48), "37 printers: 12 done, 1 failed, 59%") << "no bar under 10";
    EXPECT_EQ(ProgressLine(labels, printers, 30), "37 printers: 12 done, 1 faile") << "cut, never wrapped";
    EXPECT_EQ(ProgressLine(labels, printers, 1), "");
}

// Both printers stand at 30, but the one that succeeded is drawn full while the failed one keeps
// its 6 of 20 cells. The summary bar differs: there a failed printer counts as 100.
TEST(ProgressLine, AFailedPrinterKeepsWhereItStopped) {
    std::vector<PrinterProgress> printers = At({30, 30});
    printers[0].finished = true;
    printers[1].finished = true;
    printers[1].failed = true;
    EXPECT_EQ(ProgressLine({"a", "b"}, printers, 80),
              "a [####################] 100%  b [######..............]  30%");
}

}  // namespace
}  // namespace dorvel_cli

namespace dorvel_cli_test {
namespace {

// The lines drawn on the terminal: what follows each \r, without the
// clear-to-end-of-line; the last entry is the wipe at the end.
std::vector<std::string> Redraws(const std::string &terminal) {
    std::vector<std::string> lines;
    // Anything written before the first \r is not a redraw and is left out.
    size_t at = terminal.find('\r');
    while (at != std::string::npos) {
        const size_t next = terminal.find('\r', at + 1);
        std::string line = terminal.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t clear = line.find("\033[K");
        // When the line has no clear sequence, clear is npos and the whole line is taken.
        lines.push_back(line.substr(0, clear));
        at = next;
    }
    return lines;
}

// Each simulated printer gets a state path of its own in dir, so that no two share one.
std::vector<std::string> SimulatorPorts(const TempDir &dir, size_t count) {
    std::vector<std::string> args;
    for (size_t i = 0; i < count; ++i) {
        args.push_back("--port");
        args.push_back("sim:" + dir.path() + "/s" + std::to_string(i));
    }
    return args;
}

TEST(ProgressBarOnATerminal, ManyPrintersGetOneSummaryBarRedrawnAtMostTwentyTimesASecond) {
    TempDir dir;
    std::vector<std::string> args = SimulatorPorts(dir, 256);
    args.insert(args.end(), {"--sim-reply-delay", "20", "get"});
    const Outcome outcome = RunOnTerminal(DORVEL_BINARY, args, {"TERM=xterm"}, 100);
    EXPECT_EQ(outcome.exitStatus, 0);
    // Eight lines for each printer. The bar goes to stderr, so the count also shows that it does
    // not mix with stdout.
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 256 * 8);
    const std::vector<std::string> lines = Redraws(outcome.err);
    ASSERT_GE(lines.size(), 2U) << outcome.err.substr(0, 500);
    // One draw at the first report, one per 50 ms after it, one at the end.
    const double bound = outcome.elapsedMs / 50.0 + 2;
    EXPECT_LE(lines.size() - 1, bound) << lines.size() << " redraws in " << outcome.elapsedMs << " ms";
    // For each line, 1 byte for \r, up to 99 for the text on 100 columns and 3 for the clear
    // sequence.
    EXPECT_LE(outcome.err.size(), (lines.size()) * (1 + 99 + 3)) << "no more than one line per redraw";
    // Stops before the last entry, the wipe, which is empty and would not match the pattern.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 99U) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(256 printers: \d+ done, 0 failed, \d+% \[[#.]{20}\])")))
            << lines[i];
    }
    // The full bar must appear even if the previous draw was less than 50 ms earlier. The size
    // check above keeps this index from wrapping below 0.
    EXPECT_EQ(lines[lines.size() - 2], "256 printers: 256 done, 0 failed, 100% [####################]")
        << "drawn once more at the end";
    EXPECT_EQ(lines.back(), "") << "and wiped";
}

TEST(ProgressBarOnATerminal, ThreePrintersFitOnEightyColumns) {
    TempDir dir;
    std::vector<std::string> args = SimulatorPorts(dir, 3);
    args.insert(args.end(), {"get", "0"});
    const Outcome outcome = RunOnTerminal(DORVEL_BINARY, args, {"TERM=xterm"}, 80);
    EXPECT_EQ(outcome.exitStatus, 0);
    const std::vector<std::string> lines = Redraws(outcome.err);
    ASSERT_GE(lines.size(), 2U);
    for (const std::string &line : lines) {
        // 79 because the last of the 80 columns stays free; a line that filled it could make some
        // terminals wrap.
        EXPECT_LE(line.size(), 79U) << line;
    }
    // The labels are long: one summary bar; at the end all three are done.
    EXPECT_EQ(lines[lines.size() - 2], "3 printers: 3 done, 0 failed, 100% [####################]");
}

// stderr is still a terminal here, so TERM alone must turn the bar off. Nothing may be written to
// it, not even the wipe.
TEST(ProgressBarOnATerminal, NoneWhenTheTerminalIsDumb) {
    TempDir dir;
    const Outcome outcome =
        RunOnTerminal(DORVEL_BINARY, {"--port", "sim", "--sim-state", dir.path() + "/state", "get"}, {"TERM=dumb"}, 80);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, GetText("sim", FactoryValues()));
    EXPECT_EQ(outcome.err, "");
}

TEST(ProgressBarOnATerminal, ABarOfOnePrinterIsDrawnAndEndsFull) {
    TempDir dir;
    const Outcome outcome = RunOnTerminal(
        DORVEL_BINARY, {"--port", "sim", "--sim-state", dir.path() + "/state", "--sim-reply-delay", "30", "get"}, {"TERM=xterm"}, 80);
    EXPECT_EQ(outcome.exitStatus, 0);
    const std::vector<std::string> lines = Redraws(outcome.err);
    // At least three entries: the empty bar, the full bar and the wipe.
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front(), "sim [....................]   0%");
    EXPECT_EQ(lines[lines.size() - 2], "sim [####################] 100%");
    EXPECT_LE(lines.size() - 1, outcome.elapsedMs / 50.0 + 2);
}

// apply's bar counts every call it may make (reads, the write, read-backs),
// so that it only moves forward, whether the write comes or not.
TEST(ProgressBarOnATerminal, TheBarOfAnApplyNeverGoesBack) {
    TempDir dir;
    const std::string profile = dir.path() + "/profile.json";
    WriteFile(profile, R"({"dorvel_profile": 1, "slots": {"0": 9, "1": 3, "2": 8}})");
    // Both runs use the same state, so their order matters: the first stores the profile's values
    // and the second finds them already there. The words serve to label a failure.
    for (const char *what : {"changed", "unchanged"}) {
        const Outcome outcome =
            RunOnTerminal(DORVEL_BINARY,
                          {"--port", "sim", "--sim-state", dir.path() + "/state", "--sim-reply-delay", "60", "apply",
                           profile},
                          {"TERM=xterm"}, 80);
        EXPECT_EQ(outcome.exitStatus, 0) << what;
        const std::vector<int> percents = ProgressPercents(outcome.err);
        ASSERT_FALSE(percents.empty()) << what;
        // Equal neighbours pass, so a percentage may be drawn twice; a smaller one after a larger
        // one fails.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << what << ": " << outcome.err;
        EXPECT_EQ(percents.back(), 100) << what;
    }
}

}  // namespace
}  // namespace dorvel_cli_test
