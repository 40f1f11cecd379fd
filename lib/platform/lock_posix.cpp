#include "platform/platform.h"

namespace dorvel {
namespace platform {

// Nothing to create or destroy: the lock starts free and cannot fail.
Lock::Lock() : taken_(false) {}

Lock::~Lock() = default;

}  // namespace platform
}  // namespace dorvel
