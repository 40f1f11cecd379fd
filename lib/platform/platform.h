// The few services the library needs from the operating system: the
// engine's lock, the link's pause and heap blocks. One implementation per
// platform sits beside this header; the test build links its own pause and
// heap (tests/lib/support) so that pauses are recorded instead of waited and
// any heap block can be made to fail.
#ifndef DORVEL_PLATFORM_PLATFORM_H
#define DORVEL_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>

#include <atomic>
#endif

namespace dorvel {
namespace platform {

// A mutual-exclusion lock: a critical section on Windows; elsewhere a flag
// taken with one atomic exchange and given back with one store, since the
// engine holds it only to read or write two pointers and never across a
// call into the host (a thread that finds it taken yields until it is
// free). Not recursive.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // Inline: the engine takes the lock at every progress report.
    void Enter() {
#if defined(_WIN32)
        EnterCriticalSection(&section_);
#else
        while (taken_.exchange(true, std::memory_order_acquire)) {
            while (taken_.load(std::memory_order_relaxed)) {
                sched_yield();
            }
        }
#endif
    }
    void Leave() {
#if defined(_WIN32)
        LeaveCriticalSection(&section_);
#else
        taken_.store(false, std::memory_order_release);
#endif
    }

private:
#if defined(_WIN32)
    CRITICAL_SECTION section_;
#else
    std::atomic<bool> taken_;
#endif
};

// Blocks the calling thread for the given number of milliseconds.
void Pause(uint32_t milliseconds);

// Takes a block of at least one byte from the process heap; null when none
// can be had. A size of 0 is taken as 1.
void *Allocate(std::size_t size);

// Returns a block taken with Allocate; null is ignored.
void Release(void *block);

// Owns one heap block for the length of a scope, so that every path that
// took a block releases it.
class HeapBlock {
public:
    explicit HeapBlock(std::size_t size) : data_(static_cast<uint8_t *>(Allocate(size))) {}
    ~HeapBlock() { Release(data_); }
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;

    uint8_t *get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    uint8_t *data_;
};

}  // namespace platform
}  // namespace dorvel

#endif
