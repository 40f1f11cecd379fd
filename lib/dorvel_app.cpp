#include "dorvel_app.h"

namespace {

const MessageMapEntry kNoEntries[] = {{0, nullptr}};

}  // namespace

CDorvelApp::CDorvelApp() : CWinApp(nullptr) {}

CDorvelApp::~CDorvelApp() = default;

BOOL CDorvelApp::InitInstance() {
    CWinApp::InitInstance();
    return TRUE;
}

const MessageMap *CDorvelApp::GetMessageMap() const {
    static const MessageMap messages = {CWinApp::GetMessageMap(), kNoEntries};
    return &messages;
}

// The module's one application object: constructed while the module loads,
// destroyed while it unloads.
CDorvelApp theApp;
