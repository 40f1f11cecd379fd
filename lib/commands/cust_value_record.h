// The customized-value record (setting number and 16-bit value) and the
// ordered list of them that a set-values command carries.
#ifndef DORVEL_COMMANDS_CUST_VALUE_RECORD_H
#define DORVEL_COMMANDS_CUST_VALUE_RECORD_H

#include <cstdint>

namespace dorvel {

// On the wire: the setting number, then the value least significant byte
// first.
struct CustValueRecord {
    uint8_t setting;
    uint16_t value;
};

// Records in the order they were appended. The list owns its memory (heap
// blocks of the platform layer) and releases it when destroyed.
class CustValueRecordList {
public:
    CustValueRecordList() = default;
    ~CustValueRecordList();
    CustValueRecordList(const CustValueRecordList &) = delete;
    CustValueRecordList &operator=(const CustValueRecordList &) = delete;

    // Appends record at the end. False, with the list unchanged, when the
    // list cannot grow (no memory).
    bool Append(const CustValueRecord &record);

    // Empties the list; its memory is kept for further appends.
    void Clear() { count_ = 0; }

    uint32_t Count() const { return count_; }

    // The record at position index, 0 to Count() - 1.
    const CustValueRecord &At(uint32_t index) const { return records_[index]; }

private:
    CustValueRecord *records_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace dorvel

#endif
