// Windows has no pseudo-terminals: --pty says so, and a Windows host is
// served over TCP (or, for a COM port, through a null-modem pair).
#include "dorvel_sim/transports.h"

namespace dorvel {
namespace sim {

PtyServer::PtyServer(PrinterModel &model) : model_(model) {}

PtyServer::~PtyServer() { Stop(); }

bool PtyServer::Open(std::string *error) {
    if (error != nullptr) {
        *error = "--pty: Windows has no pseudo-terminals; serve the printer over TCP (--listen)";
    }
    return false;
}

bool PtyServer::Start(std::string *error) { return Open(error); }

void PtyServer::Stop() {}

}  // namespace sim
}  // namespace dorvel
