// A module on the framework layer whose application object tells the
// program that loads it what happens to it: it calls the program's exported
// ProbeRecord with "construct", "init" (with the module's handle, or
// "init: wrong module handle") and "destroy". Its InitInstance returns
// PROBE_INIT_RESULT.
#include <cstring>

#include "winapp/winapp.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

using RecordFn = void (*)(const char *event);

void Record(const char *event) {
    FARPROC found = GetProcAddress(GetModuleHandleA(nullptr), "ProbeRecord");
    if (found != nullptr) {
        RecordFn record = nullptr;
        std::memcpy(&record, &found, sizeof record);
        record(event);
    }
}

class CProbeApp : public CWinApp {
public:
    CProbeApp() { Record(m_pszAppName == nullptr ? "construct" : "construct: named"); }
    ~CProbeApp() override { Record("destroy"); }

    BOOL InitInstance() override {
        Record(m_hInstance == reinterpret_cast<HINSTANCE>(&__ImageBase) ? "init" : "init: wrong module handle");
        return PROBE_INIT_RESULT;
    }
};

CProbeApp theProbe;

}  // namespace
