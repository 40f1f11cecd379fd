// The engine's road to the printer: one command out through the host's
// Send, one reply in through the host's Receive.
#ifndef DORVEL_LINK_PORT_LINK_H
#define DORVEL_LINK_PORT_LINK_H

#include <cstdint>

#include "interface/engine.h"

namespace dorvel {

// Retries after a busy Send (0x80000007) in a row; the sixth busy status
// that leaves bytes outstanding fails the send.
constexpr uint32_t kSendRetries = 5;
// Pause before each retry of a busy Send.
constexpr uint32_t kRetryPauseMs = 500;
// Send calls in a row that may accept no byte at all before the send gives
// up with RESULT_NO_REPLY. A port that keeps answering "done, nothing
// taken" would otherwise hold the caller forever; 16 is far more than a
// working port ever needs and bounds the busy pauses to 7.5 s.
constexpr uint32_t kMaxSendsWithoutProgress = 16;
// Bytes asked of each Receive call: the size of the work block and the
// longest reply the link keeps.
constexpr uint32_t kReceiveCapacity = 128;
// Most Receive calls for one reply.
constexpr uint32_t kMaxReceiveCalls = 16;
// Timeout passed to every Send and Receive call.
constexpr int32_t kPortTimeout = -1;

// Sends size bytes of data. On success (1) *written receives the number of
// bytes the port accepted; it is left alone on every failure.
int32_t SendData(CBaseEngine *engine, const uint8_t *data, uint32_t size, uint32_t *written);

// Discards the previous reply, then collects the bytes of the first Receive
// call that delivers any into the engine's receive buffer. 1 when the
// buffer holds at least one byte.
int32_t ReceiveData(CBaseEngine *engine);

}  // namespace dorvel

#endif
