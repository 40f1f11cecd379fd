// The pool that runs printers as fibers on one thread a core: every job
// once, never more at once than asked, and each wait on a descriptor woken
// by the descriptor or by its deadline, whichever comes first, never early
// and never by an event that belonged to an earlier wait.
#include "multiplexed_pool.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace dorvel_cli {
namespace {

using Clock = std::chrono::steady_clock;

// A connected pair of stream sockets, closed at the end of the scope.
struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    void CloseFar() {
        close(fds[1]);
        fds[1] = -1;
    }
    int near() const { return fds[0]; }
    int far() const { return fds[1]; }
    int fds[2] = {-1, -1};
};

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(MultiplexedPool, RunsEveryJobOnceOnAFewThreadsAndNoMoreAtOnceThanAsked) {
    constexpr size_t kJobs = 300;
    constexpr size_t kAtOnce = 64;
    std::vector<int> ran(kJobs, 0);
    std::vector<int> gated(kJobs, -2);
    std::vector<int> waited(kJobs, -2);
    std::vector<double> tookMs(kJobs, 0);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<size_t> running{0};
    std::atomic<size_t> most{0};
    // A gate a job, opened (a byte written) once kAtOnce jobs have started:
    // the first kAtOnce each wait at theirs, so that they are all running
    // at once however slowly the threads start them (20 s: a deadline
    // against a hang); the later ones find the gates open.
    std::vector<SocketPair> gates(kJobs);
    std::vector<size_t> atTheGates;
    bool open = false;
    RunMultiplexed(kJobs, kAtOnce, [&](size_t index) {
        const size_t now = ++running;
        size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++ran[index];
            if (open) {
                EXPECT_EQ(write(gates[index].far(), "x", 1), 1);  // found open
            } else {
                atTheGates.push_back(index);
            }
            if (!open && atTheGates.size() == kAtOnce) {
                for (size_t waiting : atTheGates) {
                    EXPECT_EQ(write(gates[waiting].far(), "x", 1), 1);
                }
                open = true;
            }
        }
        gated[index] = WaitInPool(gates[index].near(), POLLIN, 20000);
        // Nothing comes: the wait lasts its 30 ms, while the thread runs
        // the others.
        SocketPair pair;
        const auto start = Clock::now();
        waited[index] = WaitInPool(pair.near(), POLLIN, 30);
        tookMs[index] = MsSince(start);
        --running;
    });
    EXPECT_EQ(ran, std::vector<int>(kJobs, 1));
    EXPECT_EQ(gated, std::vector<int>(kJobs, POLLIN));
    EXPECT_EQ(waited, std::vector<int>(kJobs, 0));
    EXPECT_GE(*std::min_element(tookMs.begin(), tookMs.end()), 30.0);
    EXPECT_EQ(most.load(), kAtOnce);  // 64 fibers waited at once, and never more
    EXPECT_LE(threads.size(), std::max(1U, std::thread::hardware_concurrency()));
}

TEST(MultiplexedPool, AWaitEndsWhenItsDescriptorIsReadyNotAtItsDeadline) {
    // Job 1 writes to job 0's socket after a wait of its own; job 0, parked
    // for up to 20 s, wakes with the byte.
    SocketPair pair;
    int woken = -2;
    double tookMs = 0;
    RunMultiplexed(2, 2, [&](size_t index) {
        if (index == 0) {
            const auto start = Clock::now();
            woken = WaitInPool(pair.near(), POLLIN, 20000);
            tookMs = MsSince(start);
        } else {
            SocketPair idle;
            EXPECT_EQ(WaitInPool(idle.near(), POLLIN, 20), 0);
            EXPECT_EQ(write(pair.far(), "x", 1), 1);
        }
    });
    EXPECT_EQ(woken, POLLIN);
    EXPECT_LT(tookMs, 10000.0);  // a deadline against a hang, not a speed
}

TEST(MultiplexedPool, AHangUpAndAWritableLineAreReported) {
    SocketPair closed;
    closed.CloseFar();
    SocketPair open;
    int hungUp = 0;
    int writable = 0;
    RunMultiplexed(2, 2, [&](size_t index) {
        if (index == 0) {
            hungUp = WaitInPool(closed.near(), POLLIN, 20000);
        } else {
            writable = WaitInPool(open.near(), POLLOUT, 20000);
        }
    });
    EXPECT_NE(hungUp & (POLLIN | POLLHUP), 0);
    EXPECT_EQ(writable, POLLOUT);
}

TEST(MultiplexedPool, WhatCameAfterAWaitTimedOutWakesTheNextWaitAtOnceAndNoOtherFiber) {
    // Each job: a wait that times out, then a byte arrives, then a second
    // wait on the same socket must see it at once; the first wait's armed
    // watch must not wake anything else. Many jobs on two threads reuse
    // the fibers and the descriptor numbers.
    constexpr size_t kJobs = 40;
    std::vector<int> first(kJobs, -2);
    std::vector<int> second(kJobs, -2);
    std::vector<int> other(kJobs, -2);
    RunMultiplexed(kJobs, 4, [&](size_t index) {
        SocketPair pair;
        first[index] = WaitInPool(pair.near(), POLLIN, 5);
        EXPECT_EQ(write(pair.far(), "x", 1), 1);
        second[index] = WaitInPool(pair.near(), POLLIN, 20000);
        char byte = 0;
        EXPECT_EQ(read(pair.near(), &byte, 1), 1);
        SocketPair quiet;
        other[index] = WaitInPool(quiet.near(), POLLIN, 5);
    });
    EXPECT_EQ(first, std::vector<int>(kJobs, 0));
    EXPECT_EQ(second, std::vector<int>(kJobs, POLLIN));
    EXPECT_EQ(other, std::vector<int>(kJobs, 0));
}

TEST(MultiplexedPool, OutsideAFiberTheWaitIsPoll) {
    SocketPair pair;
    EXPECT_EQ(WaitInPool(pair.near(), POLLIN, 5), 0);
    EXPECT_EQ(write(pair.far(), "x", 1), 1);
    EXPECT_EQ(WaitInPool(pair.near(), POLLIN, 5), POLLIN);
}

TEST(MultiplexedPool, OneJobOrOneWorkerRunsOnTheCallingThread) {
    for (const auto &[count, workers] : {std::pair<size_t, size_t>{1, 8}, {5, 1}}) {
        std::vector<std::thread::id> threads;
        RunMultiplexed(count, workers, [&](size_t) { threads.push_back(std::this_thread::get_id()); });
        EXPECT_EQ(threads, std::vector<std::thread::id>(count, std::this_thread::get_id()));
    }
}

TEST(MultiplexedPool, OnlyAnAddressNeedsNoOtherWait) {
    for (const char *address : {"127.0.0.1", "127.1", "::1", "192.0.2.7"}) {
        EXPECT_TRUE(WaitsOnDescriptorOnly(address)) << address;
    }
    for (const char *name : {"localhost", "printer.example", ""}) {
        EXPECT_FALSE(WaitsOnDescriptorOnly(name)) << name;
    }
}

}  // namespace
}  // namespace dorvel_cli
