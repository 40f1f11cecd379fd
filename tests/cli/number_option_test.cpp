// dorvel's numeric options take the one number syntax of the command lines.
#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "number_option.h"

namespace dorvel_cli {
namespace {

// Parses "--n TEXT" with NumberIn(min, max); -1 when refused.
long Parsed(const std::string &text, uint32_t min, uint32_t max, std::string *message = nullptr) {
    CLI::App app;
    // No expectation names -7, so a parse that passed without storing a number would show up as -7
    // instead of looking like 0 or a refusal.
    int value = -7;
    app.add_option("--n", value)->transform(NumberIn(min, max));
    const char *argv[] = {"dorvel", "--n", text.c_str()};
    try {
        app.parse(3, const_cast<char **>(argv));
    } catch (const CLI::ParseError &failure) {
        if (message != nullptr) {
            *message = failure.what();
        }
        return -1;
    }
    return value;
}

TEST(NumberOption, DecimalOrHexAndALeadingZeroIsDecimal) {
    EXPECT_EQ(Parsed("10", 0, 100), 10);
    EXPECT_EQ(Parsed("010", 0, 100), 10);
    EXPECT_EQ(Parsed("08", 0, 100), 8);
    EXPECT_EQ(Parsed("0x10", 0, 100), 16);
    EXPECT_EQ(Parsed("0X1f", 0, 100), 31);
    EXPECT_EQ(Parsed("0", 0, 100), 0);
    EXPECT_EQ(Parsed("600000", 1, 600000), 600000);
}

TEST(NumberOption, AnythingElseIsRefusedWithTheRange) {
    // The range here is 1 to 100, so 101 is well written but one past the top, and 4294967296 is
    // 2^32, one more than a uint32_t holds.
    for (const char *text : {"", "-1", "+1", " 1", "1 ", "1.5", "0x", "0x1g", "1e3", "0o7", "101", "4294967296"}) {
        std::string message;
        EXPECT_EQ(Parsed(text, 1, 100, &message), -1) << text;
        // Parsed gives -1 for a refusal and would also give it for an accepted "-1", so the
        // message is what proves that the text was refused.
        EXPECT_EQ(message, std::string("--n: '") + text +
                               "' is not a number from 1 to 100 (decimal, or hexadecimal after 0x)")
            << text;
    }
    // The same "0" passes above, where the minimum is 0.
    EXPECT_EQ(Parsed("0", 1, 100), -1);
}

}  // namespace
}  // namespace dorvel_cli

namespace dorvel_cli_test {
namespace {

TEST(NumberSyntax, EveryNumberOfTheCommandLineReadsTheSame) {
    TempDir dir;
    const std::string state = dir.path() + "/state";
    // 0119 as octal would be no number, 0120 eighty: read as decimal, the
    // fault acts on setting 120 (slot 1) only.
    const Outcome get = Dorvel({"--port", "sim", "--sim-state", state, "--timeout", "0300", "--sim-fault", "no-reply",
                                "--sim-fault-setting", "0120", "get", "00", "01"});
    // One failed slot makes the exit status 1, although slot 0 was read and printed.
    EXPECT_EQ(get.exitStatus, 1);
    EXPECT_EQ(get.out, "sim: slot 0  setting 119  value 1\n");
    EXPECT_NE(get.err.find("get slot 1 (setting 120) failed: RESULT_NO_REPLY"), std::string::npos) << get.err;

    // Leading zeros are dropped on both sides of the equals sign: 02=010 stores 10, not 8, in slot
    // 2. These values stay in the state file for the next run.
    const Outcome set = Dorvel({"--port", "sim", "--sim-state", state, "set", "02=010", "0x3=0x10"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_EQ(set.out, "sim: slot 2  setting 121  value 10  verified\nsim: slot 3  setting 122  value 16  verified\n");

    // 0x7a is 7 * 16 + 10 = 122, the setting of slot 3, so the fault spares slot 2, which still
    // holds the 10 set above.
    const Outcome hexSetting = Dorvel({"--port", "sim", "--sim-state", state, "--timeout", "300", "--sim-fault", "no-reply",
                                       "--sim-fault-setting", "0x7a", "get", "2", "3"});
    EXPECT_EQ(hexSetting.out, "sim: slot 2  setting 121  value 10\n") << hexSetting.err;

    const Outcome refused = Dorvel({"--port", "sim", "--sim-state", state, "--gap", "1e3", "get"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("--gap: '1e3' is not a number from 0 to 10000"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace dorvel_cli_test
