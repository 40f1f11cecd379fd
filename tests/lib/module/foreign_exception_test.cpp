// libDorvel.so carries its own copy of the C++ runtime (linked statically).
// A host built against the shared runtime whose progress callback throws
// must still see the export catch the exception and return
// RESULT_FAILURE, with the engine usable afterwards: the host's unwinder
// passes through the module's frames and its handler.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "dorvel.h"

namespace {

struct Module {
    void *handle = dlopen(DORVEL_MODULE, RTLD_NOW | RTLD_LOCAL);
    template <typename Fn>
    Fn Get(const char *name) const {
        Fn fn = nullptr;
        void *symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
        std::memcpy(&fn, &symbol, sizeof fn);
        return fn;
    }
    ~Module() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
};

// Answers every value request for setting 119 with 7 and accepts every
// byte.
uint32_t DORVEL_CALL Send(const uint8_t *, uint32_t count, uint32_t *written, int32_t) {
    *written = count;
    return 0;
}
uint32_t DORVEL_CALL Receive(uint8_t *buffer, uint32_t, uint32_t *received, int32_t) {
    const uint8_t reply[] = {0x37, 0x27, '1', '1', '9', 0x1F, '7', 0x00};
    std::memcpy(buffer, reply, sizeof reply);
    *received = sizeof reply;
    return 0;
}
uint32_t DORVEL_CALL BeforeSend() { return 0; }

int g_reports = 0;
void DORVEL_CALL Throwing(int32_t, void *) {
    ++g_reports;
    throw std::runtime_error("from the host");
}

TEST(SharedModule, CatchesAnExceptionThrownByTheHostsCallback) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    auto initialize = module.Get<decltype(&Initialize)>("Initialize");
    auto finalize = module.Get<decltype(&Finalize)>("Finalize");
    auto registerCallback = module.Get<decltype(&RegisterCallback)>("RegisterCallback");
    auto unregisterCallback = module.Get<decltype(&UnregisterCallback)>("UnregisterCallback");
    auto get = module.Get<decltype(&GetBuzzerSetting)>("GetBuzzerSetting");
    auto ring = module.Get<decltype(&TestBuzzerRing)>("TestBuzzerRing");
    ASSERT_TRUE(initialize && finalize && registerCallback && unregisterCallback && get && ring);

    PortApi port{};
    port.Usable = 1;
    port.Send = Send;
    port.Receive = Receive;
    port.BeforeSend = BeforeSend;
    DorvelHandle engine = initialize(&port);
    ASSERT_NE(engine, nullptr);
    int user = 0;
    ASSERT_EQ(registerCallback(engine, Throwing, &user), RESULT_OK);

    BuzzerSetting setting{};
    setting.Flags = 0x01;
    EXPECT_EQ(get(engine, &setting), RESULT_FAILURE);
    const BuzzerRingParam param = {1, 2};
    EXPECT_EQ(ring(engine, &param), RESULT_FAILURE);
    EXPECT_EQ(g_reports, 2);  // each operation stopped at its first report

    ASSERT_EQ(unregisterCallback(engine), RESULT_OK);
    EXPECT_EQ(get(engine, &setting), RESULT_OK);
    EXPECT_EQ(setting.Value[0], 7);
    finalize(&engine);
    EXPECT_EQ(engine, nullptr);
}

}  // namespace
