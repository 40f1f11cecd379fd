#include "multiplexed_pool.h"

#include "worker_pool.h"

namespace dorvel_cli {

// The Windows ports wait in their own ways (dorvel_port_set_wait is never
// called there), so every printer keeps a thread of its own.
bool WaitsOnDescriptorOnly(const std::string &) { return false; }

int WaitInPool(int, short, int) { return -1; }  // never called: there is no pool of fibers

void RunMultiplexed(size_t count, size_t workers, const std::function<void(size_t index)> &job) {
    RunInPool(count, workers, job);
}

}  // namespace dorvel_cli
