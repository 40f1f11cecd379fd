// The engine behind a DorvelHandle: one object per Initialize, reached
// through a chain of four classes. CBaseEngine holds all the data and the
// progress report; each class below it adds the steps of one layer, which
// live in operations/.
#ifndef DORVEL_INTERFACE_ENGINE_H
#define DORVEL_INTERFACE_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "dorvel.h"
#include "platform/platform.h"

namespace dorvel {

class CRavoPRNCtrl;
class CRavoCustumValue;

class CBaseEngine {
public:
    CBaseEngine();
    virtual ~CBaseEngine();
    CBaseEngine(const CBaseEngine &) = delete;
    CBaseEngine &operator=(const CBaseEngine &) = delete;

    // Engines live on the process heap; a failed allocation makes the
    // new-expression yield null instead of throwing.
    static void *operator new(std::size_t size) noexcept;
    static void operator delete(void *block) noexcept;

    // Calls the registered callback, if any, with percent and its user data.
    // The pair is copied under the lock and the callback runs outside it.
    void ReportProgress(int32_t percent);

    // The host's port table; null only between construction and Initialize.
    const PortApi *m_port;
    // Guards m_callback and m_user, and nothing else.
    platform::Lock m_lock;
    ProgressCallback m_callback;
    void *m_user;
    // The printer's latest reply, written only by ReceiveData; null exactly
    // when m_receiveLength is 0.
    uint8_t *m_receiveBuffer;
    uint32_t m_receiveLength;
};

class CModeChangeEngine : public CBaseEngine {
public:
    // Builds printer-control command 20 with builder and sends it.
    int32_t SendPrinterControlCommand(CRavoPRNCtrl *builder);
    // Builds the customized-value command of key with builder and sends it.
    int32_t SendCustValueCommand(CRavoCustumValue *builder, uint32_t key);
    // Sends the mode-enter command and checks the printer's acknowledgement.
    int32_t EnterSettingMode(CRavoCustumValue *builder);
    // Sends the mode-exit command.
    int32_t ExitSettingMode(CRavoCustumValue *builder);
    // Printer-control command 20, mode-enter, data, mode-exit; reports 10,
    // 30, 80 and 100.
    int32_t SendInSettingMode(CRavoCustumValue *builder, const uint8_t *data, uint32_t size);
};

class CCustValueBaseEngine : public CModeChangeEngine {
public:
    // Asks the printer for one customized value and stores it in *value.
    int32_t ReadCustValue(uint32_t key, uint16_t *value, uint8_t expected);
};

class CBuzzerEngine : public CCustValueBaseEngine {
public:
    int32_t RunRingTest(const BuzzerRingParam *ring);
    int32_t ReadBuzzerSetting(BuzzerSetting *setting);
    int32_t WriteBuzzerSetting(const BuzzerSetting *setting);
};

}  // namespace dorvel

#endif
