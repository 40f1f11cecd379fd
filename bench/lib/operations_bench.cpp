// What the library costs: each operation per call through a port that
// answers at once, the command builders, the reply parsers, and (with the
// printer simulator) a read of all eight values through the simulated
// printer. Linked with the library's real platform layer (process heap, real
// lock); no port here ever asks for a pause.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_builders.h"
#include "dorvel.h"

#ifdef DORVEL_BENCH_SIMULATOR
#include "dorvel_sim/in_process_port.h"
#include "dorvel_sim/printer_model.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Accepts every byte in one call and answers the value requests and the
// mode-enter command from prepared replies, so that the port itself costs
// next to nothing. Counts its calls.
class InstantPort {
public:
    InstantPort() {
        api_.Usable = 1;
        api_.BeforeSend = [] { return self_->BeforeSend(); };
        api_.Send = [](const uint8_t *data, uint32_t count, uint32_t *written, int32_t) {
            return self_->Send(data, count, written);
        };
        api_.Receive = [](uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t) {
            return self_->Receive(buffer, capacity, received);
        };
        for (int s = 0; s < 256; ++s) {
            const std::string text = std::to_string(s) + "\x1F" + std::to_string(1000 + s);
            Bytes reply = {0x37, 0x27};
            reply.insert(reply.end(), text.begin(), text.end());
            reply.push_back(0x00);
            valueReplies_[s] = reply;
        }
        self_ = this;
    }
    ~InstantPort() { self_ = nullptr; }
    PortApi *api() { return &api_; }
    uint64_t calls() const { return calls_; }

private:
    uint32_t BeforeSend() {
        ++calls_;
        return 0;
    }
    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) {
        ++calls_;
        *written = count;
        if (count == 7 && data[5] == 0x06) {
            pending_ = &valueReplies_[data[6]];
        } else if (count == 8 && data[5] == 0x01) {
            pending_ = &ack_;
        }
        return 0;
    }
    uint32_t Receive(uint8_t *buffer, uint32_t, uint32_t *received) {
        ++calls_;
        if (pending_ != nullptr) {
            std::memcpy(buffer, pending_->data(), pending_->size());
            *received = static_cast<uint32_t>(pending_->size());
            pending_ = nullptr;
        }
        return 0;
    }

    static InstantPort *self_;
    PortApi api_{};
    Bytes valueReplies_[256];
    const Bytes ack_ = {0x37, 0x20, 0x00};
    const Bytes *pending_ = nullptr;
    uint64_t calls_ = 0;
};

InstantPort *InstantPort::self_ = nullptr;

void DORVEL_CALL IgnoreProgress(int32_t, void *) {}
int g_user;

// Reports port calls per operation beside the time.
void CountPortCalls(benchmark::State &state, const InstantPort &port) {
    state.counters["port_calls"] =
        benchmark::Counter(static_cast<double>(port.calls()), benchmark::Counter::kAvgIterations);
}

// --- operations -------------------------------------------------------------

void BM_TestBuzzerRing(benchmark::State &state) {
    InstantPort port;
    DorvelHandle engine = Initialize(port.api());
    RegisterCallback(engine, &IgnoreProgress, &g_user);
    const BuzzerRingParam ring = {0x05, 0x0A};
    for (auto _ : state) {
        benchmark::DoNotOptimize(TestBuzzerRing(engine, &ring));
    }
    CountPortCalls(state, port);
    Finalize(&engine);
}
BENCHMARK(BM_TestBuzzerRing);

// Argument: the flag byte.
void BM_GetBuzzerSetting(benchmark::State &state) {
    InstantPort port;
    DorvelHandle engine = Initialize(port.api());
    RegisterCallback(engine, &IgnoreProgress, &g_user);
    BuzzerSetting setting{};
    setting.Flags = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        if (GetBuzzerSetting(engine, &setting) != RESULT_OK) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    CountPortCalls(state, port);
    Finalize(&engine);
}
BENCHMARK(BM_GetBuzzerSetting)->Arg(0x00)->Arg(0x01)->Arg(0x80)->Arg(0x0F)->Arg(0xFF);

void BM_SetBuzzerSetting(benchmark::State &state) {
    InstantPort port;
    DorvelHandle engine = Initialize(port.api());
    RegisterCallback(engine, &IgnoreProgress, &g_user);
    BuzzerSetting setting{};
    for (int i = 0; i < 8; ++i) {
        setting.Value[i] = static_cast<uint16_t>(100 * i);
    }
    setting.Flags = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        if (SetBuzzerSetting(engine, &setting) != RESULT_OK) {
            state.SkipWithError("write failed");
            break;
        }
    }
    CountPortCalls(state, port);
    Finalize(&engine);
}
BENCHMARK(BM_SetBuzzerSetting)->Arg(0x01)->Arg(0xFF);

void BM_InitializeFinalize(benchmark::State &state) {
    InstantPort port;
    for (auto _ : state) {
        DorvelHandle engine = Initialize(port.api());
        benchmark::DoNotOptimize(engine);
        Finalize(&engine);
    }
}
BENCHMARK(BM_InitializeFinalize);

// What one heap block costs on this machine (the operations take one per
// command and two per reply).
void BM_HeapBlock(benchmark::State &state) {
    for (auto _ : state) {
        void *block = std::malloc(128);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_HeapBlock);

// --- command builders -------------------------------------------------------

void BM_BuildPrinterControl20(benchmark::State &state) {
    dorvel::CRavoPRNCtrl builder;
    dorvel::CLumoCmdBase &base = builder;
    uint8_t out[16];
    for (auto _ : state) {
        uint32_t len = sizeof(out);
        benchmark::DoNotOptimize(base.BuildCommand(dorvel::kKeyPrinterControl, out, &len));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildPrinterControl20);

void BM_BuildRingCommand(benchmark::State &state) {
    uint8_t out[8];
    for (auto _ : state) {
        uint32_t len = sizeof(out);
        benchmark::DoNotOptimize(dorvel::BuildRingCommand(out, &len, 0x05, 0x0A));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildRingCommand);

// Argument: the key (190: a value request near the end of the table; 40:
// mode-enter at its start).
void BM_BuildCustValueCommand(benchmark::State &state) {
    dorvel::CRavoCustumValue builder;
    dorvel::CLumoCmdBase &base = builder;
    const uint32_t key = static_cast<uint32_t>(state.range(0));
    uint8_t out[16];
    for (auto _ : state) {
        uint32_t len = sizeof(out);
        benchmark::DoNotOptimize(base.BuildCommand(key, out, &len));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildCustValueCommand)->Arg(40)->Arg(197);

void BM_CommandSizeLookup(benchmark::State &state) {
    const uint32_t key = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dorvel::CRavoCustumValue::GetCommandSize(key));
    }
}
BENCHMARK(BM_CommandSizeLookup)->Arg(40)->Arg(197);

// The eight records of a full write, appended and encoded.
void BM_BuildSetValuesCommand(benchmark::State &state) {
    uint8_t out[30];
    for (auto _ : state) {
        dorvel::CustValueRecordList list;
        for (int i = 0; i < 8; ++i) {
            list.Append({static_cast<uint8_t>(119 + i), static_cast<uint16_t>(100 * i)});
        }
        uint32_t len = sizeof(out);
        benchmark::DoNotOptimize(dorvel::BuildSetValuesCommand(list, out, &len));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildSetValuesCommand);

// --- reply parsers ----------------------------------------------------------

void BM_ExtractSettingValue(benchmark::State &state) {
    const uint8_t reply[] = {0x37, 0x27, 0x31, 0x32, 0x31, 0x1F, 0x36, 0x35, 0x35, 0x33, 0x35, 0x00};
    uint16_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dorvel::ExtractSettingValue(reply, sizeof(reply), 121, &value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ExtractSettingValue);

// The longest reply the link keeps, 128 bytes, with the value reply at its
// end: the scan's worst case.
void BM_ExtractSettingValueFullBuffer(benchmark::State &state) {
    uint8_t reply[128];
    std::memset(reply, 0x20, sizeof(reply));
    const uint8_t tail[] = {0x37, 0x27, 0x31, 0x32, 0x31, 0x1F, 0x36, 0x35, 0x35, 0x33, 0x35, 0x00};
    std::memcpy(reply + sizeof(reply) - sizeof(tail), tail, sizeof(tail));
    uint16_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dorvel::ExtractSettingValue(reply, sizeof(reply), 121, &value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ExtractSettingValueFullBuffer);

void BM_HasModeEnterAck(benchmark::State &state) {
    const uint8_t reply[] = {0x41, 0x37, 0x20, 0x00, 0x42};
    for (auto _ : state) {
        benchmark::DoNotOptimize(dorvel::HasModeEnterAck(reply, sizeof(reply)));
    }
}
BENCHMARK(BM_HasModeEnterAck);

#ifdef DORVEL_BENCH_SIMULATOR
// All eight values read through the printer simulator's model and in-process
// port: the library's work plus the model's parsing and reply formatting.
void BM_GetBuzzerSettingSimulator(benchmark::State &state) {
    dorvel::sim::PrinterModel printer;
    dorvel::sim::InProcessPort port(printer);
    DorvelHandle engine = Initialize(port.api());
    RegisterCallback(engine, &IgnoreProgress, &g_user);
    BuzzerSetting setting{};
    setting.Flags = 0xFF;
    for (auto _ : state) {
        if (GetBuzzerSetting(engine, &setting) != RESULT_OK) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["port_calls"] =
        benchmark::Counter(static_cast<double>(port.Calls()), benchmark::Counter::kAvgIterations);
    Finalize(&engine);
}
BENCHMARK(BM_GetBuzzerSettingSimulator);
#endif

}  // namespace

BENCHMARK_MAIN();
