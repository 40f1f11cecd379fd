// Room for the printers that run at once: the soft limit of open files
// raised towards the hard one, and the table of open files grown once,
// before any worker starts. Each case runs in a child process, whose limits
// it may lower for good.
#include "descriptor_limit.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace dorvel_cli {
namespace {

// The size of this process's table of open files (FDSize in
// /proc/self/status), 0 when it cannot be read.
long TableSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("FDSize:", 0) == 0) {
            return std::atol(line.c_str() + 7);
        }
    }
    return 0;
}

// Whether this process may raise its limit of open files to count.
bool HardLimitAtLeast(rlim_t count) {
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= count);
}

// Runs check in a child with the limit of open files at soft and hard;
// the child's exit status: 0 when check held.
int InChild(rlim_t soft, rlim_t hard, int (*check)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{soft, hard};
        _exit(setrlimit(RLIMIT_NOFILE, &limit) == 0 ? check() : 100);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child: names the condition that failed on stderr and ends the check
// with status 1.
#define CHILD_EXPECT(condition)                                        \
    do {                                                               \
        if (!(condition)) {                                            \
            std::fprintf(stderr, "line %d: %s\n", __LINE__, #condition); \
            return 1;                                                  \
        }                                                              \
    } while (false)

TEST(DescriptorLimit, TwoForEachPrinterAndAMargin) {
    EXPECT_EQ(DescriptorsFor(0), 64U);
    EXPECT_EQ(DescriptorsFor(1000), 2064U);
}

TEST(DescriptorLimit, RaisesTheSoftLimitAndGrowsTheTableOnce) {
    if (!HardLimitAtLeast(4096)) {
        GTEST_SKIP() << "the hard limit of open files is below 4096";
    }
    EXPECT_EQ(InChild(256, 4096, [] {
                  CHILD_EXPECT(PrintersWithinHardLimit() == (4096 - 64) / 2);
                  CHILD_EXPECT(TableSize() < 2064);
                  PrepareDescriptorsFor(1000);
                  rlimit raised{};
                  CHILD_EXPECT(getrlimit(RLIMIT_NOFILE, &raised) == 0);
                  CHILD_EXPECT(raised.rlim_cur == 2064 && raised.rlim_max == 4096);
                  CHILD_EXPECT(TableSize() >= 2064);
                  // Every descriptor taken to grow it is given back.
                  CHILD_EXPECT(fcntl(2063, F_GETFD) == -1);
                  return 0;
              }),
              0);
}

TEST(DescriptorLimit, AHardLimitTooLowIsLeftAsItIsAndTheTableFillsIt) {
    EXPECT_EQ(InChild(300, 300, [] {
                  CHILD_EXPECT(PrintersWithinHardLimit() == (300 - 64) / 2);
                  PrepareDescriptorsFor(1000);
                  rlimit kept{};
                  CHILD_EXPECT(getrlimit(RLIMIT_NOFILE, &kept) == 0);
                  CHILD_EXPECT(kept.rlim_cur == 300 && kept.rlim_max == 300);
                  CHILD_EXPECT(TableSize() >= 300);
                  return 0;
              }),
              0);
}

TEST(DescriptorLimit, AHigherSoftLimitIsNotLowered) {
    if (!HardLimitAtLeast(4096)) {
        GTEST_SKIP() << "the hard limit of open files is below 4096";
    }
    EXPECT_EQ(InChild(4096, 4096, [] {
                  PrepareDescriptorsFor(10);
                  rlimit kept{};
                  CHILD_EXPECT(getrlimit(RLIMIT_NOFILE, &kept) == 0);
                  CHILD_EXPECT(kept.rlim_cur == 4096);
                  return 0;
              }),
              0);
}

}  // namespace
}  // namespace dorvel_cli
