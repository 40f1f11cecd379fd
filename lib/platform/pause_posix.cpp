#include <cerrno>
#include <ctime>

#include "platform/platform.h"

namespace dorvel {
namespace platform {

void Pause(uint32_t milliseconds) {
    timespec rest{};
    rest.tv_sec = static_cast<time_t>(milliseconds / 1000U);
    rest.tv_nsec = static_cast<long>(milliseconds % 1000U) * 1000000L;
    // A signal cuts nanosleep short; sleep on for what is left.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
}  // namespace dorvel
