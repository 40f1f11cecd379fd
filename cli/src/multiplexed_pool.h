// Many printers on a few threads: each printer's run is a fiber with a
// small stack of its own, and each thread (one a core) switches between its
// fibers whenever one waits on its port, so that a thousand printers cost
// a thousand stacks, not a thousand threads started one after another.
// Only for runs whose every wait is the port library's wait on a
// descriptor (dorvel_port_set_wait): any other wait would hold up every
// printer of its thread.
//
// Portable header; the POSIX implementation is posix/multiplexed_pool.cpp
// (ucontext fibers around an epoll set each); on Windows there are no
// fibers to run and RunMultiplexed is RunInPool.
#ifndef DORVEL_CLI_MULTIPLEXED_POOL_H
#define DORVEL_CLI_MULTIPLEXED_POOL_H

#include <cstddef>
#include <functional>
#include <string>

namespace dorvel_cli {

// Whether a TCP port to host waits only on its descriptor: host is an
// address (no name server to ask), and the platform has fibers.
bool WaitsOnDescriptorOnly(const std::string &host);

// The wait RunMultiplexed gives the port library (dorvel_port_set_wait):
// on a fiber of the pool, parks it until fd has one of events (POLLIN,
// POLLOUT; a hang-up or an error too) or timeoutMs have passed, running the
// thread's other fibers meanwhile; anywhere else, poll. Returns the revents
// (> 0), 0 when the time is up (after a last look that found nothing), or
// -1 with errno set. Readiness wins over the deadline: what came while the
// thread ran other fibers is reported, not taken for silence.
// A descriptor is waited on by one fiber at a time (a port's by its printer).
int WaitInPool(int fd, short events, int timeoutMs);

// Runs job(0) to job(count - 1), at most workers at once, in their order,
// as RunInPool does, but with the jobs as fibers on at most one thread a
// core (count or workers 1: every job on the calling thread, no fiber).
// Returns once every job has returned; job must not throw.
void RunMultiplexed(size_t count, size_t workers, const std::function<void(size_t index)> &job);

}  // namespace dorvel_cli

#endif
