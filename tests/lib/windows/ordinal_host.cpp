// A Windows host of the module: loads Dorvel.dll from its own directory,
// resolves the seven exports by ordinal, and runs a ring test, a write and a
// read against the printer simulator's model through a port table of its
// own. Checks the bytes the printer got, the results, the progress reports
// and the host's records, so that the calling convention and the layouts of
// PortApi, BuzzerSetting and BuzzerRingParam are proven across the module
// boundary. Prints one line per failed check; exits 0 when all passed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorvel.h"
#include "dorvel_sim/printer_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Percents = std::vector<int32_t>;

// Appears only in the closing line, where it shows how many checks ran; the exit code depends on
// g_failed.
int g_checks = 0;
int g_failed = 0;

void Check(bool passed, const std::string &what) {
    ++g_checks;
    if (!passed) {
        ++g_failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Puts brackets round each command, so that a failure message also shows bytes that are right but
// divided wrongly between commands.
std::string Hex(const std::vector<Bytes> &commands) {
    std::string text;
    for (const Bytes &command : commands) {
        text += "[" + dorvel::sim::HexBytes(command) + "] ";
    }
    return text;
}

// Works for the number types that std::to_string accepts; here these are the 16-bit values and the
// 32-bit percentages.
template <typename T>
std::string List(const std::vector<T> &items) {
    std::string text;
    for (const T &item : items) {
        text += std::to_string(item) + " ";
    }
    return text;
}

// ---------------------------------------------------------------------------
// The exports, by ordinal
// ---------------------------------------------------------------------------
using InitializeFn = DorvelHandle(DORVEL_CALL *)(const PortApi *);
using FinalizeFn = void(DORVEL_CALL *)(DorvelHandle *);
using RegisterCallbackFn = int32_t(DORVEL_CALL *)(DorvelHandle, ProgressCallback, void *);
using UnregisterCallbackFn = int32_t(DORVEL_CALL *)(DorvelHandle);
using GetBuzzerSettingFn = int32_t(DORVEL_CALL *)(DorvelHandle, BuzzerSetting *);
using SetBuzzerSettingFn = int32_t(DORVEL_CALL *)(DorvelHandle, const BuzzerSetting *);
using TestBuzzerRingFn = int32_t(DORVEL_CALL *)(DorvelHandle, const BuzzerRingParam *);

// Filled by ResolveAll and fit for calling only when that returned true, since a pointer whose
// ordinal is missing stays null. The pointer types carry DORVEL_CALL, so each call is made with
// the convention of dorvel.h.
struct Exports {
    InitializeFn Initialize = nullptr;
    FinalizeFn Finalize = nullptr;
    RegisterCallbackFn RegisterCallback = nullptr;
    UnregisterCallbackFn UnregisterCallback = nullptr;
    GetBuzzerSettingFn GetBuzzerSetting = nullptr;
    SetBuzzerSettingFn SetBuzzerSetting = nullptr;
    TestBuzzerRingFn TestBuzzerRing = nullptr;
};

// Resolves ordinal into fn, and checks that the name resolves to the same
// function.
template <typename Fn>
bool Resolve(HMODULE module, WORD ordinal, const char *name, Fn &fn) {
    // MAKEINTRESOURCEA puts the number where the name pointer would go, with the high part zero,
    // which is how GetProcAddress tells an ordinal from a name.
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    FARPROC byName = GetProcAddress(module, name);
    Check(byOrdinal != nullptr, std::string("ordinal ") + std::to_string(ordinal) + " resolves");
    Check(byOrdinal == byName, std::string("ordinal ") + std::to_string(ordinal) + " is " + name);
    // Only a missing ordinal stops the host. A name that leads elsewhere is counted as a failed
    // check, but fn is still filled and the tests go on.
    if (byOrdinal == nullptr) {
        return false;
    }
    static_assert(sizeof fn == sizeof byOrdinal, "function pointers of one size");
    // Copies the pointer's bits, which avoids a cast between unrelated function pointer types; the
    // assertion above makes sure that the sizes agree.
    std::memcpy(&fn, &byOrdinal, sizeof fn);
    return true;
}

bool ResolveAll(HMODULE module, Exports &e) {
    bool all = true;
    // Resolve stands to the left of && so that it runs for each export, even after a failure. The
    // other way round, the first missing ordinal would keep the rest from being checked and
    // reported.
    all = Resolve(module, 2, "Initialize", e.Initialize) && all;
    all = Resolve(module, 3, "Finalize", e.Finalize) && all;
    all = Resolve(module, 4, "RegisterCallback", e.RegisterCallback) && all;
    all = Resolve(module, 5, "UnregisterCallback", e.UnregisterCallback) && all;
    all = Resolve(module, 6, "GetBuzzerSetting", e.GetBuzzerSetting) && all;
    all = Resolve(module, 7, "SetBuzzerSetting", e.SetBuzzerSetting) && all;
    all = Resolve(module, 8, "TestBuzzerRing", e.TestBuzzerRing) && all;
    // Ordinals 1 and 9 lie just outside the range 2 to 8, so an extra export at either end is
    // noticed.
    Check(GetProcAddress(module, MAKEINTRESOURCEA(1)) == nullptr, "no ordinal 1");
    Check(GetProcAddress(module, MAKEINTRESOURCEA(9)) == nullptr, "no ordinal 9");
    // On 32-bit x86 a stdcall function is decorated with an underscore and the byte count of its
    // arguments; Initialize takes one 4-byte pointer, hence @4.
    Check(GetProcAddress(module, "_Initialize@4") == nullptr, "no decorated name");
    return all;
}

// ---------------------------------------------------------------------------
// The host's port: the simulator's printer model behind a table of stdcall
// functions that record what they are given.
// ---------------------------------------------------------------------------
struct HostPort {
    // One model serves all the tests, so its values and its rings carry over from one to the next.
    dorvel::sim::PrinterModel printer;
    std::vector<Bytes> commands;  // bytes sent, a BeforeSend starts a new one
    int receives = 0;
    // Once false it stays false, so the single check at the end of Run covers the port calls of
    // all the tests.
    bool argumentsAsDocumented = true;  // timeouts -1, capacity 128, counts zeroed
};

// The port functions get no user pointer and find their host here, without a null check. It must
// be set before the library can call them and stay set until the engine is finalized.
HostPort *g_port = nullptr;

uint32_t DORVEL_CALL PortBeforeSend() {
    g_port->commands.emplace_back();
    return 0;
}

uint32_t DORVEL_CALL PortSend(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    // A send with no BeforeSend before it counts as a wrong argument too, since it would belong to
    // no command.
    if (timeout != -1 || *written != 0 || count == 0 || g_port->commands.empty()) {
        g_port->argumentsAsDocumented = false;
    }
    // Calling back() on an empty vector is undefined, so such bytes reach the printer model but
    // are not recorded.
    if (!g_port->commands.empty()) {
        // Appends, so a command sent in several pieces is recorded as one; the checks compare
        // whole commands, not single sends.
        g_port->commands.back().insert(g_port->commands.back().end(), data, data + count);
    }
    g_port->printer.Write(data, count);
    *written = count;
    return 0;
}

uint32_t DORVEL_CALL PortReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
    ++g_port->receives;
    if (timeout != -1 || capacity != 128 || *received != 0) {
        g_port->argumentsAsDocumented = false;
    }
    Bytes reply;
    // The copy below takes the whole reply, so it relies on TakeReply keeping to the capacity it
    // is given.
    if (!g_port->printer.TakeReply(reply, capacity)) {
        // Leaves buffer and *received as the caller set them; only the status says that there is
        // no data.
        return 0x80000003U;  // nothing has arrived yet
    }
    std::memcpy(buffer, reply.data(), reply.size());
    *received = static_cast<uint32_t>(reply.size());
    return 0;
}

struct Progress {
    Percents percents;
};

void DORVEL_CALL OnProgress(int32_t percent, void *user) {
    // The cast is right only because Run registers the address of a Progress. That object has to
    // live for as long as the callback is registered.
    Progress *progress = static_cast<Progress *>(user);
    progress->percents.push_back(percent);
}

// Entries of the table the library must not touch.
void *Sentinel(uintptr_t k) { return reinterpret_cast<void *>(0x5EA00000U + k); }

// Each unused slot gets a pointer of its own, 0x5EA00000 to 0x5EA00009, so that TableUntouched
// notices a swap as well as an overwrite.
void FillTable(PortApi &api) {
    api.Usable = 1;
    for (uintptr_t k = 0; k < 8; ++k) {
        api.Unused1[k] = Sentinel(k);
    }
    api.Unused11[0] = Sentinel(8);
    api.Unused11[1] = Sentinel(9);
    api.Receive = PortReceive;
    api.Send = PortSend;
    api.BeforeSend = PortBeforeSend;
}

bool TableUntouched(const PortApi &api) {
    bool same = api.Usable == 1 && api.Unused11[0] == Sentinel(8) && api.Unused11[1] == Sentinel(9) &&
                api.Receive == PortReceive && api.Send == PortSend && api.BeforeSend == PortBeforeSend;
    for (uintptr_t k = 0; k < 8; ++k) {
        same = same && api.Unused1[k] == Sentinel(k);
    }
    return same;
}

const Bytes kPrinterControl = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
// The fourth byte counts what follows the fifth: 03 for 01 49 4E here, and 04 for the four bytes
// that end kModeExit.
const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kModeExit = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

Bytes ValueRequest(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// ---------------------------------------------------------------------------
// The three operations and the argument checks, through the exports
// ---------------------------------------------------------------------------
void RingTest(const Exports &dll, DorvelHandle engine, HostPort &port, Progress &progress) {
    port.commands.clear();
    port.receives = 0;
    progress.percents.clear();
    const BuzzerRingParam ring = {0x05, 0xFA};
    Check(dll.TestBuzzerRing(engine, &ring) == RESULT_OK, "ring test succeeds");
    const std::vector<Bytes> expected = {
        kPrinterControl, {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, 0x05, 0xFA}, kPrinterControl};
    Check(port.commands == expected, "ring test bytes: " + Hex(port.commands));
    Check(port.receives == 0, "ring test receives nothing");
    // The rings are not cleared beforehand, so exactly one is expected only because this test
    // comes first; the ring in Arguments comes later.
    const std::vector<dorvel::sim::Ring> rings = port.printer.Rings();
    Check(rings.size() == 1 && rings[0] == dorvel::sim::Ring{0x05, 0xFA}, "the printer rang once with 05 FA");
    Check(progress.percents == (Percents{10, 30, 50, 70, 90, 100}), "ring test progress: " + List(progress.percents));
}

void Write(const Exports &dll, DorvelHandle engine, HostPort &port, Progress &progress) {
    port.commands.clear();
    progress.percents.clear();
    BuzzerSetting setting{};
    for (uint16_t i = 0; i < 8; ++i) {
        // Gives each value a filler of its own, from 0x1100 up to 0x8800, so that a value sent
        // without its flag can be recognised in the bytes.
        setting.Value[i] = static_cast<uint16_t>(0x1100U * (i + 1U));  // not written: not flagged
    }
    setting.Value[0] = 0x0102;
    setting.Value[2] = 700;
    setting.Value[7] = 0xFFFF;
    // 0x85 has bits 0, 2 and 7 set, which select settings 119, 121 and 126: the three values
    // assigned above.
    setting.Flags = 0x85;
    const BuzzerSetting before = setting;
    Check(dll.SetBuzzerSetting(engine, &setting) == RESULT_OK, "write succeeds");
    // In the set-values command the length 0A is 10: the byte 05 and three entries of three bytes
    // each. Values go low byte first, so 700, or 0x02BC, is sent as BC 02.
    const std::vector<Bytes> expected = {
        kPrinterControl,
        kModeEnter,
        {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x05, 0x77, 0x02, 0x01, 0x79, 0xBC, 0x02, 0x7E, 0xFF, 0xFF},
        kModeExit};
    Check(port.commands == expected, "write bytes: " + Hex(port.commands));
    Check(std::memcmp(&before, &setting, sizeof setting) == 0, "write leaves the record unchanged");
    Check(port.printer.mode() == dorvel::sim::Mode::Normal, "the printer left its setting mode");
    // Places 0, 2 and 7 hold the written values; the other five must still be what the printer had
    // before. Read expects this state in turn.
    const std::vector<uint16_t> expectedValues = {0x0102, 3, 700, 5, 1, 0, 4, 0xFFFF};
    std::vector<uint16_t> values;
    for (uint8_t s = 119; s <= 126; ++s) {
        values.push_back(port.printer.Value(s));
    }
    Check(values == expectedValues, "printer values after the write: " + List(values));
    Check(progress.percents == (Percents{10, 30, 80, 100}), "write progress: " + List(progress.percents));
}

void Read(const Exports &dll, DorvelHandle engine, HostPort &port, Progress &progress) {
    port.commands.clear();
    progress.percents.clear();
    // Changed in the printer behind the library's back, so that the read has to fetch it: no call
    // of the library has ever carried 0xABCD.
    port.printer.SetValue(123, 0xABCD);
    // A 17-byte block with a guard byte after it: the library touches bytes
    // 0 to 16 only.
    alignas(BuzzerSetting) unsigned char block[sizeof(BuzzerSetting) + 1];
    // Has to come before the flags are set. A value the library does not store then shows as
    // 0xAAAA, and a write past the record changes the guard byte.
    std::memset(block, 0xAA, sizeof block);
    BuzzerSetting *setting = reinterpret_cast<BuzzerSetting *>(block);
    // The flags follow eight two-byte values, at offset 16. 0xFB has all bits but bit 2, so
    // setting 121 is not to be requested.
    block[16] = 0xFB;  // every value but value 2
    Check(dll.GetBuzzerSetting(engine, setting) == RESULT_OK, "read succeeds");
    std::vector<Bytes> expected;
    for (uint8_t s = 119; s <= 126; ++s) {
        if (s != 121) {
            expected.push_back(ValueRequest(s));
        }
    }
    Check(port.commands == expected, "read bytes: " + Hex(port.commands));
    std::vector<uint16_t> values;
    for (int i = 0; i < 8; ++i) {
        uint16_t value = 0;
        std::memcpy(&value, block + 2 * i, sizeof value);  // least significant byte first
        values.push_back(value);
    }
    // The third place keeps its filler although the printer holds 700 there, which shows that the
    // flag was respected. The fifth is the value set directly in the model.
    Check(values == (std::vector<uint16_t>{0x0102, 3, 0xAAAA, 5, 0xABCD, 0, 4, 0xFFFF}),
          "values read: " + List(values));
    Check(block[16] == 0xFB && block[17] == 0xAA, "read leaves the flag byte and what follows alone");
    // All eight steps are expected although only seven values are requested: a skipped value still
    // moves the progress on.
    Check(progress.percents == (Percents{0, 12, 25, 37, 50, 62, 75, 87, 100}),
          "read progress: " + List(progress.percents));
}

void Arguments(const Exports &dll, DorvelHandle engine, HostPort &port, Progress &progress) {
    port.commands.clear();
    progress.percents.clear();
    BuzzerSetting setting{};
    setting.Flags = 0xFF;
    const BuzzerRingParam ring = {1, 2};
    Check(dll.Initialize(nullptr) == nullptr, "Initialize(null) gives null");
    Check(dll.GetBuzzerSetting(nullptr, &setting) == RESULT_NULL_ARGUMENT, "read with no engine");
    Check(dll.SetBuzzerSetting(engine, nullptr) == RESULT_NULL_ARGUMENT, "write with no record");
    Check(dll.TestBuzzerRing(nullptr, &ring) == RESULT_NULL_ARGUMENT, "ring with no engine");
    Check(dll.RegisterCallback(engine, OnProgress, nullptr) == RESULT_NULL_ARGUMENT, "callback with no user data");
    Check(dll.UnregisterCallback(nullptr) == RESULT_NULL_ARGUMENT, "unregister with no engine");
    // Stands before the calls with a valid engine and record, because the ring test at the end
    // does send commands.
    Check(port.commands.empty() && progress.percents.empty(), "refused calls send and report nothing");

    setting.Flags = 0;
    Check(dll.SetBuzzerSetting(engine, &setting) == RESULT_NO_COMMAND, "write with no flag");
    Check(dll.UnregisterCallback(engine) == RESULT_OK, "unregister");
    // The reports have not been cleared since the top of the function, so this also covers the
    // write with no flag.
    Check(dll.TestBuzzerRing(engine, &ring) == RESULT_OK && progress.percents.empty(),
          "no report after unregistering");
}

int Run() {
    HMODULE module = LoadLibraryA("Dorvel.dll");
    if (module == nullptr) {
        std::printf("FAILED: LoadLibrary(Dorvel.dll), error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    Exports dll;
    // A missing export leaves a null pointer in dll, so nothing can be called and the host stops
    // here.
    if (!ResolveAll(module, dll)) {
        FreeLibrary(module);
        return 1;
    }

    HostPort port;
    g_port = &port;
    PortApi api{};
    FillTable(api);
    Progress progress;

    DorvelHandle engine = dll.Initialize(&api);
    Check(engine != nullptr, "Initialize gives an engine");
    // Without an engine the tests are left out, but the table check, the unloading and the closing
    // line still follow.
    if (engine != nullptr) {
        Check(dll.RegisterCallback(engine, OnProgress, &progress) == RESULT_OK, "register the callback");
        // The order matters: the ring test expects a printer that has not rung yet, Read expects
        // the values that Write stored, and Arguments comes last because it unregisters the
        // callback.
        RingTest(dll, engine, port, progress);
        Write(dll, engine, port, progress);
        Read(dll, engine, port, progress);
        Arguments(dll, engine, port, progress);
        Check(port.argumentsAsDocumented, "port functions got the documented arguments");
        Check(port.printer.UnrecognisedBytes() == 0, "the printer understood every byte");
        dll.Finalize(&engine);
        Check(engine == nullptr, "Finalize clears the handle");
        // The handle is null by now, and the next call passes no handle at all. Neither has a
        // result to check; the host only has to survive them.
        dll.Finalize(&engine);
        dll.Finalize(nullptr);
    }
    // Checked after Finalize, so that it covers the engine's whole life.
    Check(TableUntouched(api), "the port table is untouched");
    g_port = nullptr;
    // From here on the pointers in dll lead into unloaded code and must not be called.
    Check(FreeLibrary(module) != 0, "FreeLibrary");

    std::printf("ordinal host: %d checks, %d failed\n", g_checks, g_failed);
    return g_failed == 0 ? 0 : 1;
}

}  // namespace

int main() { return Run(); }
