#include "multiplexed_pool.h"

#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "dorvel_port.h"
#include "worker_pool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORVEL_FIBERS_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define DORVEL_FIBERS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(DORVEL_FIBERS_ASAN)
#define DORVEL_FIBERS_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(DORVEL_FIBERS_TSAN)
#define DORVEL_FIBERS_TSAN 1
#endif
#ifdef DORVEL_FIBERS_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef DORVEL_FIBERS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace dorvel_cli {
namespace {

using Clock = std::chrono::steady_clock;

// A printer's run uses a few kilobytes of stack; the rest is reserved, not
// touched, and a guard page below it stops an overflow. The sanitizers'
// frames are larger.
#if defined(DORVEL_FIBERS_ASAN) || defined(DORVEL_FIBERS_TSAN)
constexpr size_t kStackBytes = 1024 * 1024;
#else
constexpr size_t kStackBytes = 256 * 1024;
#endif

// The fibers' stacks: one mapping for all of them, reserved and untouched
// (nothing is committed until a fiber writes), each stack kStackBytes with
// an inaccessible guard page below it that stops an overflow. Mapped once
// on the calling thread before any fiber runs: mappings made as the fibers
// start would wait for one another on the process's memory lock.
class Stacks {
public:
    Stacks(const Stacks &) = delete;
    Stacks &operator=(const Stacks &) = delete;
    explicit Stacks(size_t count) {
        const long page = sysconf(_SC_PAGESIZE);
        guard_ = page > 0 ? static_cast<size_t>(page) : 4096;
        void *mapping = mmap(nullptr, count * (guard_ + kStackBytes), PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) {
            return;
        }
        mapping_ = mapping;
        // Small pages: a huge one would commit two megabytes for the few
        // kilobytes that each of its stacks uses.
        madvise(mapping, count * (guard_ + kStackBytes), MADV_NOHUGEPAGE);
        for (; count_ < count; ++count_) {
            if (mprotect(base(count_), kStackBytes, PROT_READ | PROT_WRITE) != 0) {
                break;  // fewer stacks than asked: the rest of the jobs run on their threads' own
            }
        }
        reserved_ = count;
    }
    ~Stacks() {
        if (mapping_ != nullptr) {
            munmap(mapping_, reserved_ * (guard_ + kStackBytes));
        }
    }
    size_t count() const { return count_; }
    void *base(size_t index) const {
        return static_cast<char *>(mapping_) + index * (guard_ + kStackBytes) + guard_;
    }

private:
    void *mapping_ = nullptr;
    size_t guard_ = 0;
    size_t reserved_ = 0;
    size_t count_ = 0;
};

struct Fiber {
    ucontext_t context{};
    void *stack = nullptr;  // kStackBytes; null: none could be had
    int fd = -1;            // watched in the thread's epoll set for this fiber's waits
    size_t job = 0;
    bool running = false;  // a job is on it, started and not yet returned
    bool waiting = false;  // parked in Wait
    short revents = 0;     // what woke it: the descriptor's events, 0 for the time
    bool timed = false;    // timer below is in the thread's timers
    std::multimap<Clock::time_point, Fiber *>::iterator timer;
#ifdef DORVEL_FIBERS_ASAN
    void *fakeStack = nullptr;
#endif
#ifdef DORVEL_FIBERS_TSAN
    void *tsan = nullptr;
#endif
};

// Saves the running context in from and goes on in to, until from is
// resumed. swapcontext, but for AddressSanitizer, whose swapcontext warns
// on stderr that it cannot follow it (the switches below tell it instead).
void SwitchContext(ucontext_t &from, const ucontext_t &to) {
#ifdef DORVEL_FIBERS_ASAN
    volatile bool resumed = false;
    getcontext(&from);
    if (!resumed) {
        resumed = true;
        setcontext(&to);
    }
#else
    swapcontext(&from, &to);
#endif
}

// A context that starts entry on stack (kStackBytes; null: none to be had).
// Returns false when there is none.
bool MakeContext(ucontext_t &context, void *stack, void (*entry)()) {
    if (stack == nullptr || getcontext(&context) != 0) {
        return false;
    }
    context.uc_stack.ss_sp = stack;
    context.uc_stack.ss_size = kStackBytes;
    context.uc_link = nullptr;
    makecontext(&context, entry, 0);
    return true;
}

// poll on one descriptor, as the port library would do without a wait of
// the host's: revents (> 0), 0 when the time is up, -1 with errno set.
int PollOne(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    return ready > 0 ? entry.revents : ready;
}

// One thread of the pool: its fibers (at most slots at once), the epoll
// set they wait on and their deadlines. Jobs are taken from next, shared by
// every thread, whenever a slot is free.
class Carrier {
public:
    // The fibers' stacks are stacks.base(first) on, slots of them.
    Carrier(const Stacks &stacks, size_t first, size_t slots, std::atomic<size_t> &next, size_t count,
            const std::function<void(size_t)> &job)
        : next_(next), count_(count), job_(job) {
        fibers_.reserve(slots);
        for (size_t i = first; i < first + slots; ++i) {
            fibers_.push_back(std::make_unique<Fiber>());
            fibers_.back()->stack = i < stacks.count() ? stacks.base(i) : nullptr;
        }
    }
    Carrier(const Carrier &) = delete;
    Carrier &operator=(const Carrier &) = delete;

    void Run();
    bool OnFiber() const { return current_ != nullptr; }
    int Wait(int fd, short events, int timeoutMs);

private:
    static void Entry();
    bool TakeJob(size_t &index) {
        if (exhausted_) {
            return false;
        }
        index = next_++;
        exhausted_ = index >= count_;
        return !exhausted_;
    }
    void Start(Fiber &fiber, size_t index);
    void Resume(Fiber &fiber);
    void Park(Fiber &fiber);
    [[noreturn]] void Finish(Fiber &fiber);
    void WaitForEvents();

    std::atomic<size_t> &next_;
    const size_t count_;
    const std::function<void(size_t)> &job_;
    std::vector<std::unique_ptr<Fiber>> fibers_;
    std::multimap<Clock::time_point, Fiber *> timers_;
    int epoll_ = -1;
    bool exhausted_ = false;
    size_t running_ = 0;
    ucontext_t home_{};
    Fiber *current_ = nullptr;
#ifdef DORVEL_FIBERS_ASAN
    void *homeFakeStack_ = nullptr;
    const void *homeBottom_ = nullptr;
    size_t homeSize_ = 0;
#endif
#ifdef DORVEL_FIBERS_TSAN
    void *homeTsan_ = nullptr;
#endif
};

thread_local Carrier *t_carrier = nullptr;


void Carrier::Run() {
    t_carrier = this;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
#ifdef DORVEL_FIBERS_TSAN
    homeTsan_ = __tsan_get_current_fiber();
#endif
    size_t index = 0;
    for (;;) {
        for (const std::unique_ptr<Fiber> &fiber : fibers_) {
            if (!fiber->running && TakeJob(index)) {
                Start(*fiber, index);
            }
        }
        if (running_ == 0) {
            break;
        }
        WaitForEvents();
    }
    if (epoll_ >= 0) {
        close(epoll_);
    }
    t_carrier = nullptr;
}

// Runs the job on the fiber until it first waits or returns. Without an
// epoll set or a stack (the system short of them) the job runs here, on
// the thread's own stack, its waits plain polls.
void Carrier::Start(Fiber &fiber, size_t index) {
    if (epoll_ < 0 || !MakeContext(fiber.context, fiber.stack, &Carrier::Entry)) {
        job_(index);
        return;
    }
    fiber.job = index;
    fiber.running = true;
    ++running_;
#ifdef DORVEL_FIBERS_TSAN
    fiber.tsan = __tsan_create_fiber(0);
#endif
    Resume(fiber);
}

void Carrier::Entry() {
    Carrier &carrier = *t_carrier;
    Fiber &fiber = *carrier.current_;
#ifdef DORVEL_FIBERS_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &carrier.homeBottom_, &carrier.homeSize_);
#endif
    carrier.job_(fiber.job);
    fiber.fd = -1;  // closed by now, and so out of the epoll set
    carrier.Finish(fiber);
}

// From the thread to a fiber, until it parks or finishes.
void Carrier::Resume(Fiber &fiber) {
    current_ = &fiber;
#ifdef DORVEL_FIBERS_ASAN
    __sanitizer_start_switch_fiber(&homeFakeStack_, fiber.stack, kStackBytes);
#endif
#ifdef DORVEL_FIBERS_TSAN
    __tsan_switch_to_fiber(fiber.tsan, 0);
#endif
    SwitchContext(home_, fiber.context);
#ifdef DORVEL_FIBERS_ASAN
    __sanitizer_finish_switch_fiber(homeFakeStack_, nullptr, nullptr);
#endif
    current_ = nullptr;
    if (!fiber.running) {
#ifdef DORVEL_FIBERS_TSAN
        __tsan_destroy_fiber(fiber.tsan);
        fiber.tsan = nullptr;
#endif
        --running_;
    }
}

// From a fiber back to its thread, until the thread resumes it.
void Carrier::Park(Fiber &fiber) {
#ifdef DORVEL_FIBERS_ASAN
    __sanitizer_start_switch_fiber(&fiber.fakeStack, homeBottom_, homeSize_);
#endif
#ifdef DORVEL_FIBERS_TSAN
    __tsan_switch_to_fiber(homeTsan_, 0);
#endif
    SwitchContext(fiber.context, home_);
#ifdef DORVEL_FIBERS_ASAN
    __sanitizer_finish_switch_fiber(fiber.fakeStack, &homeBottom_, &homeSize_);
#endif
}

void Carrier::Finish(Fiber &fiber) {
    fiber.running = false;
#ifdef DORVEL_FIBERS_ASAN
    __sanitizer_start_switch_fiber(nullptr, homeBottom_, homeSize_);
#endif
#ifdef DORVEL_FIBERS_TSAN
    __tsan_switch_to_fiber(homeTsan_, 0);
#endif
    setcontext(&home_);
    std::terminate();  // setcontext does not return
}

int Carrier::Wait(int fd, short events, int timeoutMs) {
    Fiber &fiber = *current_;
    // Armed for one event at a time, so that an event the fiber no longer
    // waits for (its time was up) cannot wake it in a later wait: the next
    // wait re-arms the descriptor with what it waits for, and a descriptor
    // closed leaves the set by itself.
    epoll_event watch{};
    watch.events = ((events & POLLIN) != 0 ? EPOLLIN : 0U) | ((events & POLLOUT) != 0 ? EPOLLOUT : 0U) | EPOLLONESHOT;
    watch.data.ptr = &fiber;
    const bool armed = (fiber.fd == fd && epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &watch) == 0) ||
                       epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch) == 0 ||
                       (errno == EEXIST && epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &watch) == 0);
    if (!armed) {
        // A descriptor epoll does not take: wait as poll does, holding up
        // this thread's other printers for the time.
        return PollOne(fd, events, timeoutMs);
    }
    fiber.fd = fd;
    fiber.waiting = true;
    fiber.revents = 0;
    fiber.timer = timers_.emplace(Clock::now() + std::chrono::milliseconds(timeoutMs), &fiber);
    fiber.timed = true;
    Park(fiber);
    fiber.waiting = false;
    if (fiber.timed) {
        timers_.erase(fiber.timer);
        fiber.timed = false;
    }
    if (fiber.revents != 0) {
        return fiber.revents;
    }
    // The time is up. A last look, so that what came as it ran out (or
    // while this thread ran the others) is not taken for silence.
    const int ready = PollOne(fd, events, 0);
    return ready < 0 && errno == EINTR ? 0 : ready;
}

// Waits for the first descriptor ready or deadline due, and resumes the
// fibers they wake: the descriptors' first, so that a reply that came is
// read even when its deadline has passed too.
void Carrier::WaitForEvents() {
    int timeoutMs = -1;
    if (!timers_.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
        timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    }
    epoll_event events[64];
    const int ready = epoll_wait(epoll_, events, 64, timeoutMs);
    for (int i = 0; i < ready; ++i) {
        Fiber &fiber = *static_cast<Fiber *>(events[i].data.ptr);
        if (fiber.waiting && fiber.revents == 0) {
            fiber.revents = static_cast<short>(events[i].events & (EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP));
            if (fiber.revents == 0) {
                fiber.revents = POLLERR;
            }
            Resume(fiber);
        }
    }
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        Fiber &fiber = *timers_.begin()->second;
        timers_.erase(timers_.begin());
        fiber.timed = false;
        Resume(fiber);
    }
}

}  // namespace

int WaitInPool(int fd, short events, int timeoutMs) {
    Carrier *carrier = t_carrier;
    if (carrier == nullptr || !carrier->OnFiber()) {
        return PollOne(fd, events, timeoutMs);
    }
    return carrier->Wait(fd, events, timeoutMs);
}

bool WaitsOnDescriptorOnly(const std::string &host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *numeric = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &numeric) != 0) {
        return false;
    }
    freeaddrinfo(numeric);
    return true;
}

void RunMultiplexed(size_t count, size_t workers, const std::function<void(size_t index)> &job) {
    const size_t atOnce = std::min(count, workers);
    if (atOnce <= 1) {
        RunInPool(count, workers, job);
        return;
    }
    dorvel_port_set_wait(WaitInPool);
    const size_t threads = std::min<size_t>(atOnce, std::max(1U, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    const Stacks stacks(atOnce);
    std::vector<std::unique_ptr<Carrier>> carriers;
    carriers.reserve(threads);
    for (size_t i = 0, first = 0; i < threads; ++i) {
        // atOnce split as evenly as it goes: each printer at once has a slot.
        const size_t slots = atOnce / threads + (i < atOnce % threads ? 1 : 0);
        carriers.push_back(std::make_unique<Carrier>(stacks, first, slots, next, count, job));
        first += slots;
    }
    std::vector<std::thread> started;
    started.reserve(threads - 1);
    for (size_t i = 1; i < threads; ++i) {
        try {
            started.emplace_back([&carrier = *carriers[i]] { carrier.Run(); });
        } catch (const std::system_error &) {
            break;  // no more threads to be had: those started, and this one, take every job
        }
    }
    carriers[0]->Run();
    for (std::thread &thread : started) {
        thread.join();
    }
}

}  // namespace dorvel_cli
