// The step of CCustValueBaseEngine: reading one customized value.
#include "commands/command_builders.h"
#include "interface/engine.h"
#include "interface/result_codes.h"
#include "link/port_link.h"

namespace dorvel {

int32_t CCustValueBaseEngine::ReadCustValue(uint32_t key, uint16_t *value, uint8_t expected) {
    if (value == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    // The request is built in a block of exactly its size, sent, and the
    // block released before the reply is awaited.
    CRavoCustumValue builder;
    int32_t result = SendCustValueCommand(&builder, key);
    if (result != RESULT_OK) {
        return result;
    }
    result = ReceiveData(this);
    if (result != RESULT_OK) {
        return result;
    }
    uint16_t number = 0;
    const int32_t status = ExtractSettingValue(m_receiveBuffer, m_receiveLength, expected, &number);
    if (status != kStatusOk) {
        return TranslateBuilderStatus(status);
    }
    *value = number;
    return RESULT_OK;
}

}  // namespace dorvel
