// The steps of CModeChangeEngine: printer-control command 20, customized-
// value commands by key, and the printer's setting mode.
#include "commands/command_builders.h"
#include "interface/engine.h"
#include "interface/result_codes.h"
#include "link/port_link.h"

namespace dorvel {

namespace {

// Looks up size, takes a block of exactly that size, lets builder fill it
// through its BuildCommand and sends it. The block is released on every
// path. Builder is the final class itself, so the call needs no virtual
// dispatch.
template <typename Builder>
int32_t BuildAndSend(CBaseEngine *engine, Builder *builder, uint32_t key, uint32_t size) {
    if (size == 0) {
        return RESULT_NO_COMMAND;
    }
    platform::HeapBlock block(size);
    if (!block) {
        return RESULT_OUT_OF_MEMORY;
    }
    uint32_t length = size;
    const int32_t status = builder->BuildCommand(key, block.get(), &length);
    if (status != kStatusOk) {
        return TranslateBuilderStatus(status);
    }
    uint32_t written = 0;
    return SendData(engine, block.get(), length, &written);
}

}  // namespace

int32_t CModeChangeEngine::SendPrinterControlCommand(CRavoPRNCtrl *builder) {
    if (builder == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    return BuildAndSend(this, builder, kKeyPrinterControl, CRavoPRNCtrl::GetCommandSize(kKeyPrinterControl));
}

int32_t CModeChangeEngine::SendCustValueCommand(CRavoCustumValue *builder, uint32_t key) {
    if (builder == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    return BuildAndSend(this, builder, key, CRavoCustumValue::GetCommandSize(key));
}

int32_t CModeChangeEngine::EnterSettingMode(CRavoCustumValue *builder) {
    if (builder == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    int32_t result = SendCustValueCommand(builder, kKeyModeEnter);
    if (result != RESULT_OK) {
        return result;
    }
    result = ReceiveData(this);
    if (result != RESULT_OK) {
        return result;
    }
    if (m_receiveBuffer == nullptr || !HasModeEnterAck(m_receiveBuffer, m_receiveLength)) {
        return RESULT_COMMUNICATION_ERROR;
    }
    return RESULT_OK;
}

int32_t CModeChangeEngine::ExitSettingMode(CRavoCustumValue *builder) {
    if (builder == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    return SendCustValueCommand(builder, kKeyModeExit);
}

int32_t CModeChangeEngine::SendInSettingMode(CRavoCustumValue *builder, const uint8_t *data, uint32_t size) {
    if (builder == nullptr || data == nullptr || size == 0) {
        return RESULT_NULL_ARGUMENT;
    }
    CRavoPRNCtrl printerControl;
    int32_t result = SendPrinterControlCommand(&printerControl);
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(10);
    result = EnterSettingMode(builder);
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(30);
    uint32_t written = 0;
    result = SendData(this, data, size, &written);
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(80);
    result = ExitSettingMode(builder);
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(100);
    return RESULT_OK;
}

}  // namespace dorvel
