/*
 * Sends a command in as many Send calls as the port needs, resuming after the bytes already
 * accepted. BeforeSend runs once, ahead of the first Send.
 */
#include "interface/result_codes.h"
#include "link/port_link.h"

namespace dorvel {

int32_t SendData(CBaseEngine *engine, const uint8_t *data, uint32_t size, uint32_t *written) {
    if (engine == nullptr || data == nullptr || written == nullptr || size == 0 || engine->m_port == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    const PortApi *port = engine->m_port;
    if (port->Usable == 0) {
        return TranslatePortStatus(kPortUnusable);
    }
    uint32_t status = port->BeforeSend();
    if (status != kPortOk) {
        return TranslatePortStatus(status);
    }

    uint32_t sent = 0;  // bytes accounted for
    uint32_t last = 0;  // count stored by the latest Send call
    uint32_t retries = 0;
    uint32_t withoutProgress = 0;
    status = kPortOk;
    for (;;) {
        // last joins sent only on the next turn, so sent + last is the total at each break. For
        // size 10 with 4 bytes taken, then 6: the second turn has sent 4 and outstanding 6, and
        // the total is 10.
        if (size - sent <= last) {
            break;
        }
        if (status == kPortBusy) {
            platform::Pause(kRetryPauseMs);
        }
        sent += last;
        last = 0;
        if (port->Usable == 0) {
            return TranslatePortStatus(kPortUnusable);
        }
        const uint32_t outstanding = size - sent;
        status = port->Send(data + sent, outstanding, &last, kPortTimeout);
        if (status != kPortOk && status != kPortBusy) {
            return TranslatePortStatus(status);
        }
        if (last > outstanding) {
            // The port claims bytes it was never given.
            return RESULT_PORT_ERROR;
        }
        if (status == kPortOk) {
            if (last >= outstanding) {
                break;
            }
            retries = 0;
        } else if (++retries > kSendRetries) {
            // A sixth busy answer still succeeds if that call took all the remaining bytes.
            if (last >= outstanding) {
                break;
            }
            return TranslatePortStatus(kPortBusy);
        }
        // Busy answers mixed with empty kPortOk ones keep resetting retries; this count still
        // grows and ends the loop.
        withoutProgress = (last == 0) ? withoutProgress + 1 : 0;
        if (withoutProgress >= kMaxSendsWithoutProgress) {
            return RESULT_NO_REPLY;
        }
    }
    *written = sent + last;
    return RESULT_OK;
}

}  // namespace dorvel
