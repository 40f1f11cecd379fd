/*
 * Turns internal statuses into public result codes by searching two tables, one for builder and
 * parser statuses and one for port statuses. A status without a row becomes RESULT_FAILURE.
 */
#include "interface/result_codes.h"

#include <cstddef>

namespace dorvel {
namespace {

struct BuilderRow {
    int32_t status;
    int32_t result;
};

struct PortRow {
    uint32_t status;
    int32_t result;
};

// Status 9, a well-formed reply for another setting, comes out as the same result as a failed
// transfer.
constexpr BuilderRow kBuilderRows[] = {
    {0, RESULT_OK},
    {1, RESULT_NO_COMMAND},
    {2, RESULT_OUT_OF_MEMORY},
    {3, RESULT_BUFFER_TOO_SMALL},
    {4, RESULT_NOT_BUILT},
    {5, RESULT_BUILDER_STATUS_5},
    {6, RESULT_BAD_REPLY},
    {7, RESULT_BUILDER_STATUS_7},
    {8, RESULT_TOO_MANY_RECORDS},
    {9, RESULT_COMMUNICATION_ERROR},
};

// Detail is lost here: 0x80000005 to 0x8000000A share one result. Code that reacts to one
// particular status, as SendData does to a busy port, must test it before translating.
constexpr PortRow kPortRows[] = {
    {0x00000000U, RESULT_OK},
    {0x80000000U, RESULT_FAILURE},
    {0x80000001U, RESULT_PORT_ERROR},
    {0x80000002U, RESULT_PORT_ERROR},
    {0x80000003U, RESULT_NO_REPLY},
    {0x80000004U, RESULT_OUT_OF_MEMORY},
    {0x80000005U, RESULT_COMMUNICATION_ERROR},
    {0x80000006U, RESULT_COMMUNICATION_ERROR},
    {0x80000007U, RESULT_COMMUNICATION_ERROR},
    {0x80000008U, RESULT_COMMUNICATION_ERROR},
    {0x80000009U, RESULT_COMMUNICATION_ERROR},
    {0x8000000AU, RESULT_COMMUNICATION_ERROR},
};

}  // namespace

int32_t TranslateBuilderStatus(int32_t status) {
    for (const BuilderRow &row : kBuilderRows) {
        if (row.status == status) {
            return row.result;
        }
    }
    return RESULT_FAILURE;
}

int32_t TranslatePortStatus(uint32_t status) {
    for (const PortRow &row : kPortRows) {
        if (row.status == status) {
            return row.result;
        }
    }
    return RESULT_FAILURE;
}

}  // namespace dorvel
