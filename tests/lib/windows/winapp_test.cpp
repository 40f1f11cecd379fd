// The framework layer and the application object: what the module's loading
// and unloading do with them.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorvel_app.h"
#include "winapp/winapp.h"

namespace {

// The list is built at the first call, so it exists however early a module reports its first
// event.
std::vector<std::string> &ProbeEvents() {
    static std::vector<std::string> events;
    return events;
}

}  // namespace

// Called by the probe modules' application objects (probe_app.cpp).
extern "C" __declspec(dllexport) void ProbeRecord(const char *event) { ProbeEvents().emplace_back(event); }

namespace {

using Events = std::vector<std::string>;

// The event list is shared by the whole process, so each test starts by emptying it.
class ModuleLoad : public ::testing::Test {
protected:
    void SetUp() override { ProbeEvents().clear(); }
};

// The exact lists also fix the order: the constructor has run before InitInstance, and the
// destructor has run by the time FreeLibrary returns.
TEST_F(ModuleLoad, ConstructsInitialisesAndOnUnloadDestroysTheApplication) {
    HMODULE module = LoadLibraryA("winapp_probe_loads.dll");
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    EXPECT_EQ(ProbeEvents(), (Events{"construct", "init"}));
    EXPECT_NE(FreeLibrary(module), 0);
    EXPECT_EQ(ProbeEvents(), (Events{"construct", "init", "destroy"}));
}

TEST_F(ModuleLoad, FailsWhenInitInstanceFailsAndStillDestroysTheApplication) {
    // Clears any earlier error, so the code checked below must come from this load.
    SetLastError(0);
    HMODULE module = LoadLibraryA("winapp_probe_fails.dll");
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(ProbeEvents(), (Events{"construct", "init", "destroy"}));
    // Should the load succeed against expectation, the module is released and does not stay loaded
    // for later tests.
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

class CFailingApp : public CWinApp {
public:
    BOOL InitInstance() override { return FALSE; }
};

// Calls AttachModule directly, with the test program's own handle. The handle must be stored even
// when InitInstance returns FALSE, and a module without an application object (nullptr) still
// attaches with TRUE.
TEST(AttachModule, ResultIsInitInstancesAndTheAppGetsTheModuleHandle) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    CDorvelApp dorvel;
    EXPECT_EQ(winapp::AttachModule(module, &dorvel), TRUE);
    EXPECT_EQ(dorvel.m_hInstance, module);

    CFailingApp failing;
    EXPECT_EQ(winapp::AttachModule(module, &failing), FALSE);
    EXPECT_EQ(failing.m_hInstance, module);

    EXPECT_EQ(winapp::AttachModule(module, nullptr), TRUE);
}

TEST(DorvelApp, IsTheModulesApplicationAndHasNoName) {
    // This program links dorvel_app.cpp, whose static application object is
    // constructed before main; applications constructed later do not
    // replace it.
    CFailingApp later;
    CWinApp *app = winapp::ModuleApp();
    ASSERT_NE(app, nullptr);
    // The cast tells the two classes apart: were the later object registered instead, it would
    // give nullptr.
    EXPECT_NE(dynamic_cast<CDorvelApp *>(app), nullptr);
    EXPECT_EQ(app->m_pszAppName, nullptr);
    EXPECT_EQ(CDorvelApp().m_pszAppName, nullptr);
}

TEST(DorvelApp, MessageMapIsEmptyAndLeadsToTheBaseClasssEmptyMap) {
    CDorvelApp app;
    const MessageMap *own = app.GetMessageMap();
    ASSERT_NE(own, nullptr);
    // An entry with a null handler ends a map, so one in first place means the map is empty.
    EXPECT_EQ(own->entries[0].handler, nullptr);
    // The qualified name bypasses the virtual call and gets the base class's own map, which
    // own->base must point to. The chain ends there with a null base.
    const MessageMap *base = app.CWinApp::GetMessageMap();
    EXPECT_NE(own, base);
    EXPECT_EQ(own->base, base);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->base, nullptr);
    EXPECT_EQ(base->entries[0].handler, nullptr);
}

}  // namespace
