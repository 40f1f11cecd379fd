// The seven exported functions: argument tests, then the engine's work.
#include <cstddef>

#include "dorvel.h"
#include "interface/engine.h"

// The host's table is a row of pointer-sized entries: entry k at byte 4k on
// 32-bit targets, at 8 + 8(k-1) on 64-bit ones (the first entry is a 32-bit
// word, padded).
static_assert(offsetof(PortApi, Usable) == 0, "PortApi.Usable is entry 0");
static_assert(sizeof(void *) != 4 || (offsetof(PortApi, Receive) == 36 && offsetof(PortApi, Send) == 40 &&
                                      offsetof(PortApi, BeforeSend) == 52),
              "32-bit PortApi layout");
static_assert(sizeof(void *) != 8 || (offsetof(PortApi, Receive) == 72 && offsetof(PortApi, Send) == 80 &&
                                      offsetof(PortApi, BeforeSend) == 104),
              "64-bit PortApi layout");
static_assert(offsetof(BuzzerSetting, Value) == 0 && offsetof(BuzzerSetting, Flags) == 16,
              "BuzzerSetting: eight values, then the flag byte at byte 16");
static_assert(sizeof(BuzzerRingParam) == 2, "BuzzerRingParam is two bytes");

using dorvel::CBuzzerEngine;

namespace {

CBuzzerEngine *EngineOf(DorvelHandle handle) { return static_cast<CBuzzerEngine *>(handle); }

}  // namespace

// Nothing inside the library throws; the guards around the operations keep a
// foreign exception (from a host callback built as C++, say) from crossing
// the C boundary.
extern "C" {

DORVEL_API DorvelHandle DORVEL_CALL Initialize(const PortApi *port) {
    if (port == nullptr) {
        return nullptr;
    }
    // The engine's operator new yields null when the heap has no block;
    // construction itself cannot fail.
    CBuzzerEngine *engine = new CBuzzerEngine();
    if (engine == nullptr) {
        return nullptr;
    }
    engine->m_port = port;
    return engine;
}

DORVEL_API void DORVEL_CALL Finalize(DorvelHandle *handle) {
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    delete EngineOf(*handle);
    *handle = nullptr;
}

DORVEL_API int32_t DORVEL_CALL RegisterCallback(DorvelHandle engine, ProgressCallback callback, void *user) {
    if (engine == nullptr || callback == nullptr || user == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    CBuzzerEngine *self = EngineOf(engine);
    self->m_lock.Enter();
    self->m_callback = callback;
    self->m_user = user;
    self->m_lock.Leave();
    return RESULT_OK;
}

DORVEL_API int32_t DORVEL_CALL UnregisterCallback(DorvelHandle engine) {
    if (engine == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    CBuzzerEngine *self = EngineOf(engine);
    self->m_lock.Enter();
    self->m_callback = nullptr;
    self->m_lock.Leave();
    return RESULT_OK;
}

DORVEL_API int32_t DORVEL_CALL GetBuzzerSetting(DorvelHandle engine, BuzzerSetting *setting) {
    if (engine == nullptr || setting == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    try {
        return EngineOf(engine)->ReadBuzzerSetting(setting);
    } catch (...) {
        return RESULT_FAILURE;
    }
}

DORVEL_API int32_t DORVEL_CALL SetBuzzerSetting(DorvelHandle engine, const BuzzerSetting *setting) {
    if (engine == nullptr || setting == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    try {
        return EngineOf(engine)->WriteBuzzerSetting(setting);
    } catch (...) {
        return RESULT_FAILURE;
    }
}

DORVEL_API int32_t DORVEL_CALL TestBuzzerRing(DorvelHandle engine, const BuzzerRingParam *ring) {
    if (engine == nullptr || ring == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    try {
        return EngineOf(engine)->RunRingTest(ring);
    } catch (...) {
        return RESULT_FAILURE;
    }
}

}  // extern "C"
