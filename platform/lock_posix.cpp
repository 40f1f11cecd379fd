#include "platform/platform.h"

namespace dorvel {
namespace platform {

// A default mutex cannot fail to initialise on the systems we build for;
// the static initialiser keeps the constructor free of failure paths.
Lock::Lock() : mutex_(PTHREAD_MUTEX_INITIALIZER) {}

Lock::~Lock() { pthread_mutex_destroy(&mutex_); }

}  // namespace platform
}  // namespace dorvel
