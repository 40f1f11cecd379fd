// The ports' waits on one descriptor: poll, or the host's own wait when it
// gave one (dorvel_port_set_wait), as a host that runs many ports on a few
// threads does.
//
// Portable header; the POSIX implementation is posix/descriptor_wait.cpp,
// and the Windows one (windows/descriptor_wait.cpp) keeps no wait, since
// the Windows ports wait on handles and sockets in their own ways.
#ifndef DORVEL_PORT_DESCRIPTOR_WAIT_H
#define DORVEL_PORT_DESCRIPTOR_WAIT_H

namespace dorvel::port {

// wait(fd, events, timeoutMs): poll's revents (> 0), 0 when the time is up,
// -1 with errno set on failure.
using DescriptorWait = int (*)(int fd, short events, int timeoutMs);

// For the whole process; null: poll.
void SetDescriptorWait(DescriptorWait wait);

#ifndef _WIN32
// Waits up to timeoutMs for fd to have one of events (or a hang-up or an
// error); a timeout of 0 or less looks once and never waits. Returns the
// revents (> 0), 0 when the time is up, -1 with errno set on failure (EINTR
// included: the caller decides whether to wait on).
int WaitOnDescriptor(int fd, short events, int timeoutMs);
#endif

}  // namespace dorvel::port

#endif
