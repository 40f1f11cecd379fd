/*
 * Polls the host's Receive for one reply and stores it in the engine in a block of exactly its
 * length. The old reply is dropped before anything else can fail, so a failed call leaves the
 * engine with no reply rather than a stale one.
 */
#include <cstring>

#include "interface/result_codes.h"
#include "link/port_link.h"

namespace dorvel {

namespace {

void EmptyReceiveBuffer(CBaseEngine *engine) {
    platform::Release(engine->m_receiveBuffer);
    engine->m_receiveBuffer = nullptr;
    engine->m_receiveLength = 0;
}

}  // namespace

int32_t ReceiveData(CBaseEngine *engine) {
    if (engine == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    EmptyReceiveBuffer(engine);
    const PortApi *port = engine->m_port;
    if (port == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    platform::HeapBlock work(kReceiveCapacity);
    if (!work) {
        return RESULT_OUT_OF_MEMORY;
    }
    uint32_t calls = 0;
    for (;;) {
        uint32_t count = 0;
        if (port->Usable == 0) {
            return TranslatePortStatus(kPortUnusable);
        }
        const uint32_t status = port->Receive(work.get(), kReceiveCapacity, &count, kPortTimeout);
        if (status != kPortOk && status != kPortNothingYet) {
            return TranslatePortStatus(status);
        }
        if (count > kReceiveCapacity) {
            // The port claims more bytes than fit its buffer: drop them.
            return RESULT_PORT_ERROR;
        }
        ++calls;
        if (count > 0) {
            // Buffer and length are set together, and only once the allocation has succeeded, so
            // they always agree.
            uint8_t *reply = static_cast<uint8_t *>(platform::Allocate(count));
            if (reply == nullptr) {
                return RESULT_OUT_OF_MEMORY;
            }
            std::memcpy(reply, work.get(), count);
            engine->m_receiveBuffer = reply;
            engine->m_receiveLength = count;
        }
        // Bytes end the loop even when they come with kPortNothingYet. A kPortOk without bytes
        // ends it too, and gives RESULT_NO_REPLY below.
        if (status == kPortOk || calls >= kMaxReceiveCalls || engine->m_receiveLength > 0) {
            break;
        }
    }
    return engine->m_receiveLength > 0 ? RESULT_OK : RESULT_NO_REPLY;
}

}  // namespace dorvel
