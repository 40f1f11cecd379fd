#include "descriptor_wait.h"

namespace dorvel::port {

// The Windows ports wait on handles (overlapped reads of a COM port) and on
// sockets in their own ways: there is no descriptor wait to route.
void SetDescriptorWait(DescriptorWait) {}

}  // namespace dorvel::port
