/*
 * Serves heap blocks through malloc; size 0 becomes 1 because malloc(0) may return null.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace dorvel {
namespace platform {

void *Allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void Release(void *block) { std::free(block); }

}  // namespace platform
}  // namespace dorvel
