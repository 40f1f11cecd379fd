/*
 * Holds one process-wide check, loaded once per query so that the null test and the call use the
 * same pointer.
 */
#include "stop_check.h"

#include <atomic>

namespace dorvel::port {
namespace {

std::atomic<StopCheck> g_check{nullptr};

}  // namespace

void SetStopCheck(StopCheck check) { g_check.store(check); }

bool StopRequested() {
    const StopCheck check = g_check.load();
    return check != nullptr && check() != 0;
}

}  // namespace dorvel::port
