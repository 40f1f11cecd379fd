/*
 * Sets up and tears down the engine's data and delivers progress reports; the reply buffer is
 * released here, the port table is not.
 */
#include "interface/engine.h"

namespace dorvel {

CBaseEngine::CBaseEngine()
    : m_port(nullptr), m_callback(nullptr), m_user(nullptr), m_receiveBuffer(nullptr), m_receiveLength(0) {}

CBaseEngine::~CBaseEngine() {
    platform::Release(m_receiveBuffer);
    m_receiveBuffer = nullptr;
    m_receiveLength = 0;
}

void *CBaseEngine::operator new(std::size_t size) noexcept { return platform::Allocate(size); }

void CBaseEngine::operator delete(void *block) noexcept { platform::Release(block); }

void CBaseEngine::ReportProgress(int32_t percent) {
    // Reading both under one lock keeps callback and user data from the same registration.
    m_lock.Enter();
    ProgressCallback callback = m_callback;
    void *user = m_user;
    m_lock.Leave();
    if (callback != nullptr) {
        callback(percent, user);
    }
}

}  // namespace dorvel
