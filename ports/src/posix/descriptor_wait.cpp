/*
 * Waits for events on a descriptor with poll, or with the host's function when one is set and
 * there is time to wait.
 */
#include "descriptor_wait.h"

#include <poll.h>

#include <atomic>

namespace dorvel::port {
namespace {

std::atomic<DescriptorWait> g_wait{nullptr};

}  // namespace

void SetDescriptorWait(DescriptorWait wait) { g_wait.store(wait); }

int WaitOnDescriptor(int fd, short events, int timeoutMs) {
    const DescriptorWait wait = g_wait.load();
    // A timeout of zero or less skips the host's function and polls once without blocking.
    if (wait != nullptr && timeoutMs > 0) {
        return wait(fd, events, timeoutMs);
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeoutMs > 0 ? timeoutMs : 0);
    return ready > 0 ? (entry.revents != 0 ? entry.revents : POLLERR) : ready;
}

}  // namespace dorvel::port
