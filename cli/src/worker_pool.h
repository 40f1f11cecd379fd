// A pool of workers over a list of jobs: the jobs are taken in their order,
// each by the first worker free, so that at most the pool's size run at
// once however long the list.
#ifndef DORVEL_CLI_WORKER_POOL_H
#define DORVEL_CLI_WORKER_POOL_H

#include <cstddef>
#include <functional>

namespace dorvel_cli {

// Runs job(0) to job(count - 1) on at most workers threads, the calling
// thread one of them (workers 1, or count 1: every job on the calling
// thread, no thread started). The jobs are handed out in their order, each
// to the next worker free. A worker that cannot be started leaves its share to the
// others, so every job runs even when no thread can be had. Returns once
// every job has returned; job must not throw.
void RunInPool(size_t count, size_t workers, const std::function<void(size_t index)> &job);

}  // namespace dorvel_cli

#endif
