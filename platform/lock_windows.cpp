/*
 * Wraps a Windows critical section that lives as long as its Lock; each Enter needs a Leave on the
 * same thread.
 */
#include "platform/platform.h"

namespace dorvel {
namespace platform {

Lock::Lock() { InitializeCriticalSection(&section_); }

Lock::~Lock() { DeleteCriticalSection(&section_); }

void Lock::Enter() { EnterCriticalSection(&section_); }

void Lock::Leave() { LeaveCriticalSection(&section_); }

}  // namespace platform
}  // namespace dorvel
