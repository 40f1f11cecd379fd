// The module's entry point. The runtime constructs the module's static
// objects (its application object among them) before it calls DllMain for
// DLL_PROCESS_ATTACH, and destroys them after DllMain has returned for
// DLL_PROCESS_DETACH, also after a failed attach.
#include "winapp/winapp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        return winapp::AttachModule(module, winapp::ModuleApp());
    }
    return TRUE;
}
