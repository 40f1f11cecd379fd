// The three operations of CBuzzerEngine behind the exports: the ring test,
// reading and writing the buzzer settings.
#include "commands/command_builders.h"
#include "interface/engine.h"
#include "interface/result_codes.h"
#include "link/port_link.h"

namespace dorvel {

namespace {

// Flags is a uint8_t, so bits 0 to 7 cover every slot.
constexpr int kSlots = 8;

}  // namespace

// Sends the printer-control command, the ring command built from First and Second, then the
// printer-control command again. The first failure ends the run with its code, and progress stays
// at the last step reported.
int32_t CBuzzerEngine::RunRingTest(const BuzzerRingParam *ring) {
    if (ring == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    CRavoPRNCtrl builder;
    int32_t result = SendPrinterControlCommand(&builder);
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(10);
    const uint32_t size = GetRingCommandSize(kKeyRing);
    if (size == 0) {
        return RESULT_NO_COMMAND;
    }
    ReportProgress(30);
    {
        // The inner scope frees the block before the closing control command allocates its own.
        platform::HeapBlock block(size);
        if (!block) {
            return RESULT_OUT_OF_MEMORY;
        }
        ReportProgress(50);
        // Passed in as the block's capacity; the value after the build is the number of bytes
        // sent.
        uint32_t length = size;
        const int32_t status = BuildRingCommand(block.get(), &length, ring->First, ring->Second);
        if (status != kStatusOk) {
            return TranslateBuilderStatus(status);
        }
        ReportProgress(70);
        uint32_t written = 0;
        result = SendData(this, block.get(), length, &written);
    }
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(90);
    result = SendPrinterControlCommand(&builder);
    if (result != RESULT_OK) {
        return result;
    }
    ReportProgress(100);
    return RESULT_OK;
}

// Reads the slots whose bit is set in Flags: 0x05 reads slots 0 and 2, and the other values stay
// untouched. A failed slot keeps its old value and doesn't stop the loop; the last failure is what
// the caller gets.
int32_t CBuzzerEngine::ReadBuzzerSetting(BuzzerSetting *setting) {
    if (setting == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    ReportProgress(0);
    int32_t result = RESULT_OK;
    const uint8_t flags = setting->Flags;
    for (int slot = 0; slot < kSlots; ++slot) {
        if ((flags & (1U << slot)) != 0) {
            const int32_t slotResult = ReadCustValue(kKeyFirstBuzzerRequest + static_cast<uint32_t>(slot),
                                                     &setting->Value[slot],
                                                     static_cast<uint8_t>(kFirstBuzzerSetting + slot));
            if (slotResult != RESULT_OK) {
                result = slotResult;
            }
        }
        // Multiplying before dividing keeps the integer steps: 12, 25, 37 and so on up to 100.
        ReportProgress(100 * (slot + 1) / kSlots);
    }
    return result;
}

// Gathers the flagged slots into one command, so the printer enters and leaves setting mode once
// for all of them.
int32_t CBuzzerEngine::WriteBuzzerSetting(const BuzzerSetting *setting) {
    if (setting == nullptr) {
        return RESULT_NULL_ARGUMENT;
    }
    CRavoCustumValue builder;
    CustValueRecordList list;
    const uint8_t flags = setting->Flags;
    for (int slot = 0; slot < kSlots; ++slot) {
        if ((flags & (1U << slot)) != 0) {
            const CustValueRecord record = {static_cast<uint8_t>(kFirstBuzzerSetting + slot), setting->Value[slot]};
            if (!list.Append(record)) {
                return RESULT_OUT_OF_MEMORY;
            }
        }
    }
    const uint32_t fixed = CRavoCustumValue::GetCommandSize(kKeySetValues);
    // Each record adds three bytes, so two flagged slots need fixed + 6. A fixed size of 0 stays
    // 0, so the check below still catches it when records are present.
    const uint32_t size = fixed == 0 ? 0 : fixed + 3 * list.Count();
    if (size == 0) {
        return RESULT_NO_COMMAND;
    }
    platform::HeapBlock block(size);
    if (!block) {
        return RESULT_OUT_OF_MEMORY;
    }
    uint32_t length = size;
    const int32_t status = BuildSetValuesCommand(list, block.get(), &length);
    if (status != kStatusOk) {
        return TranslateBuilderStatus(status);
    }
    // The records are already encoded in the block, which must outlive the send.
    list.Clear();
    return SendInSettingMode(&builder, block.get(), length);
}

}  // namespace dorvel
