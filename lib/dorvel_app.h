// The Windows module's application object. The library's work runs entirely
// through its exports; the application object only takes part in loading
// and unloading the module, and no export uses it.
#ifndef DORVEL_DORVEL_APP_H
#define DORVEL_DORVEL_APP_H

#include "winapp/winapp.h"

class CDorvelApp : public CWinApp {
public:
    // An application without a name.
    CDorvelApp();
    ~CDorvelApp() override;

    // Runs the base class's InitInstance and succeeds whatever it returns.
    BOOL InitInstance() override;

    // Empty: the module handles no message.
    const MessageMap *GetMessageMap() const override;
};

#endif
