/*
 * Serves blocks from the process heap through HeapAlloc; with flags 0 their contents are not
 * zeroed.
 */
#include "platform/platform.h"

namespace dorvel {
namespace platform {

void *Allocate(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size); }

void Release(void *block) {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

}  // namespace platform
}  // namespace dorvel
