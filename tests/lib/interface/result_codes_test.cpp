// Both translation tables, row by row, and the statuses they do not hold.
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "interface/result_codes.h"

namespace {

using dorvel::TranslateBuilderStatus;
using dorvel::TranslatePortStatus;

// Value-parameterized tests feed pairs of a status and its expected result to the two translators,
// one suite for the table rows and one for values outside them. Expected results are written as
// plain numbers, so a constant that changed its value could not hide a wrong row. The last test
// ties the constants' names to those same numbers, and a further test shows that the two tables
// are not interchangeable.
struct BuilderCase {
    int32_t status;
    int32_t result;
};

// GoogleTest finds this operator by argument-dependent lookup, so it must stay in the namespace of
// BuilderCase. Without it a failing row is printed as raw bytes.
std::ostream &operator<<(std::ostream &out, const BuilderCase &c) {
    return out << "status " << c.status << " -> " << c.result;
}

class BuilderStatusTranslation : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderStatusTranslation, GivesItsResultCode) {
    EXPECT_EQ(TranslateBuilderStatus(GetParam().status), GetParam().result);
}

// Every row of the table, then statuses it does not hold.
INSTANTIATE_TEST_SUITE_P(Rows, BuilderStatusTranslation,
                         ::testing::Values(BuilderCase{0, 1}, BuilderCase{1, -9997}, BuilderCase{2, -45},
                                           BuilderCase{3, -22}, BuilderCase{4, -9995}, BuilderCase{5, -7},
                                           BuilderCase{6, -9991}, BuilderCase{7, -24}, BuilderCase{8, -9992},
                                           BuilderCase{9, -50}));

// 10 and -1 sit just outside the listed range 0 to 9. 0x100 and 0x109 have the low bytes 0 and 9,
// so a translator that narrowed the status to one byte would give 1 and -50 here instead of -9999.
INSTANTIATE_TEST_SUITE_P(Unlisted, BuilderStatusTranslation,
                         ::testing::Values(BuilderCase{10, -9999}, BuilderCase{11, -9999}, BuilderCase{-1, -9999},
                                           BuilderCase{INT32_MIN, -9999}, BuilderCase{INT32_MAX, -9999},
                                           // the port's "nothing yet" and "busy" numbers mean nothing here
                                           BuilderCase{static_cast<int32_t>(0x80000003U), -9999},
                                           BuilderCase{static_cast<int32_t>(0x80000007U), -9999},
                                           BuilderCase{0x100, -9999}, BuilderCase{0x109, -9999}));

struct PortCase {
    // Unsigned, because the listed failures have the top bit set: 0x80000001U in braces would be a
    // narrowing error for an int32_t.
    uint32_t status;
    int32_t result;
};

// std::hex stays set on the stream, so std::dec must come before the result; otherwise -60 would
// print as ffffffc4.
std::ostream &operator<<(std::ostream &out, const PortCase &c) {
    return out << "status 0x" << std::hex << c.status << std::dec << " -> " << c.result;
}

class PortStatusTranslation : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortStatusTranslation, GivesItsResultCode) {
    EXPECT_EQ(TranslatePortStatus(GetParam().status), GetParam().result);
}

// 0x80000000 gives the same -9999 as an unlisted status, so its row alone cannot show whether the
// table holds it.
INSTANTIATE_TEST_SUITE_P(Rows, PortStatusTranslation,
                         ::testing::Values(PortCase{0x00000000U, 1}, PortCase{0x80000000U, -9999},
                                           PortCase{0x80000001U, -60}, PortCase{0x80000002U, -60},
                                           PortCase{0x80000003U, -64}, PortCase{0x80000004U, -45},
                                           PortCase{0x80000005U, -50}, PortCase{0x80000006U, -50},
                                           PortCase{0x80000007U, -50}, PortCase{0x80000008U, -50},
                                           PortCase{0x80000009U, -50}, PortCase{0x8000000AU, -50}));

// The whole 32-bit value is compared: the low bits of a listed failure,
// or a builder status number, are not a port status.
INSTANTIATE_TEST_SUITE_P(Unlisted, PortStatusTranslation,
                         ::testing::Values(PortCase{0x8000000BU, -9999}, PortCase{0x8000000FU, -9999},
                                           PortCase{0x80000010U, -9999}, PortCase{0xFFFFFFFFU, -9999},
                                           PortCase{0x7FFFFFFFU, -9999}, PortCase{0x00000001U, -9999},
                                           PortCase{0x00000002U, -9999}, PortCase{0x00000003U, -9999},
                                           PortCase{0x00000004U, -9999}, PortCase{0x00000007U, -9999},
                                           PortCase{0x00000009U, -9999}, PortCase{0x90000001U, -9999},
                                           PortCase{0x00000001U | 0x80000000U | 0x10000000U, -9999}));

// A bare 4 is builder status -9995 but no port status, hence -9999; the port's own failure
// 0x80000004 gives -45. Passing a status to the wrong translator therefore changes the result.
TEST(TranslationTables, SameNumberDiffersBetweenTheTables) {
    EXPECT_EQ(TranslateBuilderStatus(4), RESULT_NOT_BUILT);
    EXPECT_EQ(TranslatePortStatus(4U), RESULT_FAILURE);
    EXPECT_EQ(TranslateBuilderStatus(2), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(TranslatePortStatus(2U), RESULT_FAILURE);
}

}  // namespace

namespace {

// The numbers are what a host sees; they must not drift from the names.
TEST(ResultCodes, ConstantsHaveTheirNumbers) {
    const struct {
        int32_t constant;
        int32_t number;
    } rows[] = {
        {RESULT_OK, 1},
        {RESULT_BUILDER_STATUS_5, -7},
        {RESULT_BUFFER_TOO_SMALL, -22},
        {RESULT_BUILDER_STATUS_7, -24},
        {RESULT_OUT_OF_MEMORY, -45},
        {RESULT_COMMUNICATION_ERROR, -50},
        {RESULT_PORT_ERROR, -60},
        {RESULT_NO_REPLY, -64},
        {RESULT_BAD_REPLY, -9991},
        {RESULT_TOO_MANY_RECORDS, -9992},
        {RESULT_NOT_BUILT, -9995},
        {RESULT_NO_COMMAND, -9997},
        {RESULT_NULL_ARGUMENT, -9998},
        {RESULT_FAILURE, -9999},
    };
    // Only the constants listed above are checked, so a new one needs its own row. EXPECT_EQ lets
    // the loop go on after a mismatch and report the other rows too.
    for (const auto &row : rows) {
        EXPECT_EQ(row.constant, row.number);
    }
}

}  // namespace
