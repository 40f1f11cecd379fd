/*
 * Ties a Windows critical section's lifetime to its Lock object.
 */
#include "platform/platform.h"

namespace dorvel {
namespace platform {

Lock::Lock() { InitializeCriticalSection(&section_); }

Lock::~Lock() { DeleteCriticalSection(&section_); }

}  // namespace platform
}  // namespace dorvel
