#include "platform/platform.h"

namespace dorvel {
namespace platform {

void Pause(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
}  // namespace dorvel
