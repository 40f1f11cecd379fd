/*
 * Records the first CWinApp constructed in g_moduleApp, where ModuleApp finds it, and forgets it
 * when that object is destroyed.
 */
#include "winapp/winapp.h"

namespace {

CWinApp *g_moduleApp = nullptr;

// The null handler ends the list, so the map is empty.
const MessageMapEntry kNoEntries[] = {{0, nullptr}};
const MessageMap kWinAppMessages = {nullptr, kNoEntries};

}  // namespace

CWinApp::CWinApp(const char *name) : m_pszAppName(name), m_hInstance(nullptr) {
    if (g_moduleApp == nullptr) {
        g_moduleApp = this;
    }
}

CWinApp::~CWinApp() {
    if (g_moduleApp == this) {
        g_moduleApp = nullptr;
    }
}

BOOL CWinApp::InitInstance() { return TRUE; }

const MessageMap *CWinApp::GetMessageMap() const { return &kWinAppMessages; }

namespace winapp {

CWinApp *ModuleApp() { return g_moduleApp; }

BOOL AttachModule(HINSTANCE module, CWinApp *app) {
    if (app == nullptr) {
        return TRUE;
    }
    // Set before InitInstance so that an override can already use the handle.
    app->m_hInstance = module;
    return app->InitInstance() ? TRUE : FALSE;
}

}  // namespace winapp
