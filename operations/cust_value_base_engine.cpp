// The step of CCustValueBaseEngine: reading one customized value.
#include "commands/command_builders.h"
#include "interface/engine.h"
#include "interface/result_codes.h"
#include "link/port_link.h"

namespace dorvel {

// Sends the request for key, waits for the reply and extracts the value of the setting numbered
// expected. The caller's value is written only after every step has succeeded, so a failure leaves
// it as it was.
int32_t CCustValueBaseEngine::ReadCustValue(uint32_t key, uint16_t *value, uint8_t expected) {
    if (value == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    CRavoCustumValue builder;
    const uint32_t size = CRavoCustumValue::GetCommandSize(key);
    if (size == 0) {
        return RESULT_NO_COMMAND;
    }
    {
        platform::HeapBlock block(size);
        if (!block) {
            return RESULT_OUT_OF_MEMORY;
        }
        // Holds the block's capacity going in; SendData then takes whatever the build left in it.
        uint32_t length = size;
        const int32_t status = builder.BuildCommand(key, block.get(), &length);
        if (status != kStatusOk) {
            return TranslateBuilderStatus(status);
        }
        uint32_t written = 0;
        const int32_t result = SendData(this, block.get(), length, &written);
        if (result != RESULT_OK) {
            return result;
        }
    }  // the request's block is released before the reply is awaited
    // Must come before the extraction, which reads the reply from m_receiveBuffer and
    // m_receiveLength.
    const int32_t result = ReceiveData(this);
    if (result != RESULT_OK) {
        return result;
    }
    // Extracting into a local keeps a failed parse from reaching the caller's value.
    uint16_t number = 0;
    const int32_t status = ExtractSettingValue(m_receiveBuffer, m_receiveLength, expected, &number);
    if (status != kStatusOk) {
        return TranslateBuilderStatus(status);
    }
    *value = number;
    return RESULT_OK;
}

}  // namespace dorvel
