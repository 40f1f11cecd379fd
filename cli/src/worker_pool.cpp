#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace dorvel_cli {

// The workers are started one after another from the calling thread: a
// thread's start is a few tens of microseconds, most of it in the kernel
// under the process's memory lock, so starting them from several threads
// at once is slower, not faster.
void RunInPool(size_t count, size_t workers, const std::function<void(size_t index)> &job) {
    std::atomic<size_t> next{0};
    const auto work = [&next, count, &job] {
        for (size_t index = next++; index < count; index = next++) {
            job(index);
        }
    };
    const size_t others = count == 0 ? 0 : std::min(count, std::max<size_t>(workers, 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(others);
    for (size_t i = 0; i < others; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            break;  // no more threads to be had: those started, and this one, take every job
        }
    }
    work();
    for (std::thread &thread : threads) {
        thread.join();
    }
}

}  // namespace dorvel_cli
