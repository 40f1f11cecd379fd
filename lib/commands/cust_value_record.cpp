/*
 * Stores records in one contiguous block that doubles when it is full, so appended records keep
 * their order.
 */
#include "commands/cust_value_record.h"

#include <cstring>
#include <limits>

#include "platform/platform.h"

namespace dorvel {

CustValueRecordList::~CustValueRecordList() { platform::Release(records_); }

bool CustValueRecordList::Append(const CustValueRecord &record) {
    if (count_ == capacity_) {
        // Below this limit neither the doubled capacity nor its size in bytes overflows 32 bits.
        constexpr uint32_t kMost = std::numeric_limits<uint32_t>::max() / sizeof(CustValueRecord) / 2;
        if (capacity_ >= kMost) {
            return false;
        }
        const uint32_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
        auto *records = static_cast<CustValueRecord *>(platform::Allocate(grown * sizeof(CustValueRecord)));
        if (records == nullptr) {
            return false;
        }
        if (count_ > 0) {
            std::memcpy(records, records_, count_ * sizeof(CustValueRecord));
        }
        // The old block goes only after the copy, so a failed allocation leaves it in place.
        platform::Release(records_);
        records_ = records;
        capacity_ = grown;
    }
    records_[count_++] = record;
    return true;
}

}  // namespace dorvel
