// Thread safety: operations run in a loop on one thread while other threads
// register and unregister progress callbacks, a callback unregisters itself,
// and several engines run at once, each on its own port. Built and run under
// ThreadSanitizer in CI (DORVEL_TSAN); in the other builds it checks the same
// properties without the race detector.
//
// What "no report after an unregister" can mean: ReportProgress copies the
// callback under the lock and calls it outside, so a report whose copy was
// made just before UnregisterCallback may still arrive after it returned.
// Only one report of an engine is ever in flight (one operation at a time,
// reports are synchronous), so the checks are:
//   - an operation that started after the unregister of a registration
//     returned never reports to that registration;
//   - after the unregister of a registration returned, at most one report
//     (the one in flight) reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dorvel.h"
#include "dorvel_common/port_pool.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A printer that answers at once: it accepts every byte, answers each value
// request with base + setting and the mode-enter command with its
// acknowledgement. Touched only by the thread that runs its engine's
// operations. Its port functions are those of its slot of the pool.
class QuickPrinterPort : public dorvel::common::PooledPort {
public:
    explicit QuickPrinterPort(uint16_t base);
    QuickPrinterPort(const QuickPrinterPort &) = delete;
    QuickPrinterPort &operator=(const QuickPrinterPort &) = delete;

    PortApi *api() { return &api_; }
    uint16_t base() const { return base_; }
    uint64_t commands() const { return commands_; }

    uint32_t BeforeSend() override {
        ++commands_;
        command_.clear();
        reply_.clear();
        return 0;
    }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override {
        command_.insert(command_.end(), data, data + count);
        *written = count;
        static const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
        if (command_ == kModeEnter) {
            reply_ = {0x37, 0x20, 0x00};
        } else if (command_.size() == 7 && command_[5] == 0x06) {
            const std::string text =
                std::to_string(command_[6]) + "\x1F" + std::to_string(base_ + command_[6]);
            reply_ = {0x37, 0x27};
            reply_.insert(reply_.end(), text.begin(), text.end());
            reply_.push_back(0x00);
        }
        return 0;
    }
    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        if (reply_.empty() || reply_.size() > capacity) {
            return 0;
        }
        std::memcpy(buffer, reply_.data(), reply_.size());
        *received = static_cast<uint32_t>(reply_.size());
        reply_.clear();
        return 0;
    }

private:
    PortApi api_{};
    dorvel::common::PortSlot slot_;
    uint16_t base_;
    uint64_t commands_ = 0;
    Bytes command_;
    Bytes reply_;
};

QuickPrinterPort::QuickPrinterPort(uint16_t base) : base_(base) {
    api_.Usable = 1;
    if (!slot_.Take(*this, api_)) {
        throw std::runtime_error("no free slot in the pool of port functions");
    }
}

// One read of all eight values, one write of all eight, one ring test; every
// result must be 1 and every value the printer's. Returns the number of
// failed checks.
int RunOperations(DorvelHandle engine, const QuickPrinterPort &port) {
    int faults = 0;
    BuzzerSetting setting{};
    setting.Flags = 0xFF;
    faults += GetBuzzerSetting(engine, &setting) != RESULT_OK;
    for (int i = 0; i < 8; ++i) {
        faults += setting.Value[i] != port.base() + 119 + i;
    }
    faults += SetBuzzerSetting(engine, &setting) != RESULT_OK;
    const BuzzerRingParam ring = {1, 2};
    faults += TestBuzzerRing(engine, &ring) != RESULT_OK;
    return faults;
}

constexpr uint64_t kCommandsPerRound = 8 + 4 + 3;

// One registration of a callback: identified by its user data.
struct Registration {
    std::atomic<bool> unregistered{false};  // set once UnregisterCallback has returned
    std::atomic<int> reports{0};
    std::atomic<int> lateReports{0};        // reports seen after unregistered was set
};

// Which registrations the operation thread must no longer reach: the
// highest generation whose unregister had returned when the current
// operation started.
std::atomic<int> g_unregisteredGeneration{-1};
thread_local int t_generationAtOpStart = -1;
std::atomic<int> g_faults{0};

struct Tracked {
    int generation;
    Registration state;
};

void DORVEL_CALL TrackedReport(int32_t percent, void *user) {
    auto *tracked = static_cast<Tracked *>(user);
    if (percent < 0 || percent > 100) {
        g_faults.fetch_add(1);
    }
    tracked->state.reports.fetch_add(1);
    if (tracked->generation <= t_generationAtOpStart) {
        g_faults.fetch_add(1);  // unregistered before this operation began
    }
    if (tracked->state.unregistered.load()) {
        if (tracked->state.lateReports.fetch_add(1) >= 1) {
            g_faults.fetch_add(1);  // more than the one report in flight
        }
    }
}

// A callback that unregisters itself on its first report.
struct SelfRemoving {
    DorvelHandle engine;
    std::atomic<int> reports{0};
};

void DORVEL_CALL RemoveSelf(int32_t, void *user) {
    auto *self = static_cast<SelfRemoving *>(user);
    if (self->reports.fetch_add(1) >= 1) {
        g_faults.fetch_add(1);  // reached again after unregistering itself
    }
    if (UnregisterCallback(self->engine) != RESULT_OK) {
        g_faults.fetch_add(1);
    }
}

std::atomic<int> g_plainReports{0};
int g_plainUser;

void DORVEL_CALL PlainReport(int32_t, void *) { g_plainReports.fetch_add(1); }

TEST(ThreadSafety, CallbacksComeAndGoWhileOperationsRun) {
    g_faults = 0;
    g_unregisteredGeneration = -1;
    QuickPrinterPort port(1000);
    DorvelHandle engine = Initialize(port.api());
    ASSERT_NE(engine, nullptr);

    // The operations run until the other threads are through (at least
    // kMinRounds rounds). A bound of rounds would end them first on a busy
    // machine, where the other threads get little time; the bound in time
    // only keeps a fault from running for ever.
    constexpr int kMinRounds = 200;
    constexpr auto kGiveUpAfter = std::chrono::seconds(60);
    constexpr int kGenerations = 300;
    std::atomic<bool> done{false};
    std::atomic<int> changersLeft{2};
    int operationFaults = 0;
    int rounds = 0;
    bool gaveUp = false;

    std::thread operations([&] {
        const auto giveUpAt = std::chrono::steady_clock::now() + kGiveUpAfter;
        while (rounds < kMinRounds || changersLeft.load() > 0) {
            if (std::chrono::steady_clock::now() > giveUpAt) {
                gaveUp = true;
                break;
            }
            t_generationAtOpStart = g_unregisteredGeneration.load();
            operationFaults += RunOperations(engine, port);
            ++rounds;
        }
        done = true;
    });

    // Registers tracked callbacks one generation at a time and unregisters
    // them while the operations run.
    std::vector<Tracked> tracked(kGenerations);
    std::thread tracker([&] {
        for (int g = 0; g < kGenerations && !done; ++g) {
            tracked[static_cast<size_t>(g)].generation = g;
            if (RegisterCallback(engine, &TrackedReport, &tracked[static_cast<size_t>(g)]) != RESULT_OK) {
                g_faults.fetch_add(1);
            }
            // Let the registration be reached (or replaced by another
            // thread's) while the operations run, for a few milliseconds:
            // a bound in time, not in yields, since on a busy machine each
            // yield can hand another program a whole time slice.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            while (tracked[static_cast<size_t>(g)].state.reports.load() == 0 && !done &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            if (UnregisterCallback(engine) != RESULT_OK) {
                g_faults.fetch_add(1);
            }
            tracked[static_cast<size_t>(g)].state.unregistered = true;
            g_unregisteredGeneration = g;
        }
        --changersLeft;
    });

    // Others replace the registration with a plain callback or with one
    // that removes itself.
    std::vector<SelfRemoving> selfRemoving(200);
    std::thread others([&] {
        for (size_t i = 0; i < selfRemoving.size() && !done; ++i) {
            selfRemoving[i].engine = engine;
            RegisterCallback(engine, &RemoveSelf, &selfRemoving[i]);
            std::this_thread::yield();
            RegisterCallback(engine, &PlainReport, &g_plainUser);
            UnregisterCallback(engine);
        }
        --changersLeft;
    });

    operations.join();
    tracker.join();
    others.join();

    EXPECT_EQ(operationFaults, 0) << "results are unaffected by the callbacks";
    EXPECT_EQ(port.commands(), static_cast<uint64_t>(rounds) * kCommandsPerRound);
    EXPECT_FALSE(gaveUp) << "the other threads were not through after " << kGiveUpAfter.count() << " s";
    EXPECT_EQ(g_faults.load(), 0);
    int reached = 0;
    for (const Tracked &t : tracked) {
        EXPECT_LE(t.state.lateReports.load(), 1);
        reached += t.state.reports.load() > 0;
    }
    EXPECT_GT(reached, 0) << "no tracked registration was ever reached";
    Finalize(&engine);
}

TEST(ThreadSafety, SelfUnregisteringCallbackGetsOneReport) {
    g_faults = 0;
    QuickPrinterPort port(2000);
    DorvelHandle engine = Initialize(port.api());
    ASSERT_NE(engine, nullptr);
    SelfRemoving self;
    self.engine = engine;
    ASSERT_EQ(RegisterCallback(engine, &RemoveSelf, &self), RESULT_OK);
    EXPECT_EQ(RunOperations(engine, port), 0);
    EXPECT_EQ(self.reports.load(), 1);
    EXPECT_EQ(g_faults.load(), 0);
    Finalize(&engine);
}

TEST(ThreadSafety, EnginesRunInParallelOnTheirOwnPorts) {
    g_faults = 0;
    constexpr size_t kEngines = 4;
    constexpr int kRounds = 300;
    std::vector<std::unique_ptr<QuickPrinterPort>> ports;
    std::vector<DorvelHandle> engines;
    for (size_t i = 0; i < kEngines; ++i) {
        ports.push_back(std::make_unique<QuickPrinterPort>(static_cast<uint16_t>(3000 + 1000 * i)));
        engines.push_back(Initialize(ports.back()->api()));
        ASSERT_NE(engines.back(), nullptr);
    }
    std::atomic<bool> done{false};
    std::vector<int> faults(kEngines, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kEngines; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                faults[i] += RunOperations(engines[i], *ports[i]);
            }
        });
    }
    // One more thread keeps every engine's registration changing.
    std::thread registrations([&] {
        int round = 0;
        while (!done && round < 100000) {
            for (DorvelHandle engine : engines) {
                RegisterCallback(engine, &PlainReport, &g_plainUser);
                UnregisterCallback(engine);
            }
            ++round;
        }
    });
    for (std::thread &t : threads) {
        t.join();
    }
    done = true;
    registrations.join();
    for (size_t i = 0; i < kEngines; ++i) {
        EXPECT_EQ(faults[i], 0) << "engine " << i;
        EXPECT_EQ(ports[i]->commands(), kRounds * kCommandsPerRound) << "engine " << i;
        Finalize(&engines[i]);
    }
}

}  // namespace
