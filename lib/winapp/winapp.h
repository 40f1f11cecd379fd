// The little of an application framework the Windows module needs: one
// application object per module, constructed while the module loads and
// destroyed while it unloads, whose InitInstance decides whether the load
// goes on. dll_main.cpp ties it to the loader.
#ifndef DORVEL_WINAPP_WINAPP_H
#define DORVEL_WINAPP_WINAPP_H

#include <windows.h>

class CWinApp;

// One window message a class handles. The handler is a member of the class
// that lists it, called through a CWinApp pointer.
struct MessageMapEntry {
    UINT message;
    void (CWinApp::*handler)();
};

// A class's message map: its own entries, ended by an entry with a null
// handler, and its base class's map for the messages it does not list.
struct MessageMap {
    const MessageMap *base;
    const MessageMapEntry *entries;
};

class CWinApp {
public:
    // name: the application's name, or null for none. The first application
    // object constructed in a module is the module's application.
    explicit CWinApp(const char *name = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp &) = delete;
    CWinApp &operator=(const CWinApp &) = delete;

    // Runs once while the module loads, after the object's construction; a
    // zero result fails the load. The base class has nothing to set up and
    // succeeds.
    virtual BOOL InitInstance();

    // The class's message map. CWinApp handles no message.
    virtual const MessageMap *GetMessageMap() const;

    const char *m_pszAppName;
    // The module's handle, set while the module loads.
    HINSTANCE m_hInstance;
};

namespace winapp {

// The module's application object, or null when it has none.
CWinApp *ModuleApp();

// The framework's part of loading a module: hands app the module's handle
// and runs its InitInstance. Returns FALSE exactly when InitInstance fails;
// a module without an application object loads.
BOOL AttachModule(HINSTANCE module, CWinApp *app);

}  // namespace winapp

#endif
