// Shared by the transports: waiting, writing to a descriptor, pipes.
#ifndef DORVEL_SIM_STREAM_PUMP_H
#define DORVEL_SIM_STREAM_PUMP_H

#include "dorvel_sim/printer_model.h"

namespace dorvel {
namespace sim {
namespace detail {

// Waits up to ms; true when stopFd became readable (stop asked for).
bool WaitOrStop(int stopFd, uint32_t ms);

// Writes every byte to a non-blocking descriptor, waiting while it is full
// (5 s at most without progress); false on failure, on that timeout, or when
// stopFd became readable (stop asked for).
bool WriteAll(int fd, const uint8_t *data, size_t count, bool socket, int stopFd);

bool MakePipe(int fds[2]);
bool SetNonBlocking(int fd);
void CloseFd(int &fd);

}  // namespace detail
}  // namespace sim
}  // namespace dorvel

#endif
