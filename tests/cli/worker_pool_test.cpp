// The pool of workers that runs dorvel's printers: every job once, in the
// order given, never more at once than the pool's size.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dorvel_cli {
namespace {

// Jobs that each wait, up to a deadline against a hang, until `together` of
// them run at the same moment (or every job has started), so that a pool of
// that size is seen to fill up; records the most seen running at once, the
// threads and the order the jobs were taken in.
struct Recorder {
    Recorder(size_t jobs, size_t atOnce) : count(jobs), together(atOnce), ran(jobs, 0) {}

    void Job(size_t index) {
        std::unique_lock<std::mutex> lock(mutex);
        taken.push_back(index);
        threads.push_back(std::this_thread::get_id());
        ++ran[index];
        ++running;
        most = std::max(most, running);
        ++started;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20),
                         [this] { return running >= together || started == count || seenFull; });
        seenFull = seenFull || running >= together;
        --running;
        changed.notify_all();
    }

    const size_t count;
    const size_t together;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;
    std::vector<size_t> taken;
    std::vector<std::thread::id> threads;
    size_t running = 0;
    size_t most = 0;
    size_t started = 0;
    bool seenFull = false;
};

struct PoolCase {
    size_t count;
    size_t workers;
    size_t mostAtOnce;  // min(count, workers), and 1 for a pool of 0
};

class Pool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(Pool, RunsEveryJobOnceAndNoMoreAtOnceThanItsSize) {
    const PoolCase &c = GetParam();
    Recorder recorder(c.count, c.mostAtOnce);
    RunInPool(c.count, c.workers, [&recorder](size_t index) { recorder.Job(index); });
    EXPECT_EQ(recorder.ran, std::vector<int>(c.count, 1));
    EXPECT_EQ(recorder.most, c.mostAtOnce);
    if (c.mostAtOnce == 1) {
        // One worker: the calling thread alone, the jobs in their order.
        std::vector<size_t> order(c.count);
        for (size_t i = 0; i < c.count; ++i) {
            order[i] = i;
        }
        EXPECT_EQ(recorder.taken, order);
        EXPECT_EQ(recorder.threads, std::vector<std::thread::id>(c.count, std::this_thread::get_id()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pool,
                         ::testing::Values(PoolCase{0, 4, 0}, PoolCase{1, 8, 1}, PoolCase{5, 1, 1},
                                           PoolCase{5, 0, 1}, PoolCase{3, 8, 3}, PoolCase{20, 4, 4},
                                           PoolCase{200, 64, 64}),
                         [](const ::testing::TestParamInfo<PoolCase> &param) {
                             return std::to_string(param.param.count) + "JobsOn" +
                                    std::to_string(param.param.workers);
                         });

TEST(Pool, HandsTheJobsOutInTheirOrder) {
    // Each job is taken by the next worker free: whichever thread takes it,
    // the indices come out of the pool 0, 1, 2 and so on.
    std::mutex mutex;
    std::vector<size_t> taken;
    RunInPool(1000, 16, [&](size_t index) {
        std::lock_guard<std::mutex> lock(mutex);
        taken.push_back(index);
    });
    ASSERT_EQ(taken.size(), 1000U);
    // Recorded under a lock after being taken, two neighbours may swap, but
    // no job is taken before one far behind it.
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_LT(taken[i], i + 16) << "job " << taken[i] << " recorded " << i << "th";
    }
}

}  // namespace
}  // namespace dorvel_cli
