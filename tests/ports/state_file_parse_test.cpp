// The state file's text: read line by line, written in setting order.
#include <gtest/gtest.h>

#include "state_file.h"

namespace dorvel::port {
namespace {

TEST(SimStateText, CommentsBlankLinesAndAnySettingAreRead) {
    dorvel::sim::PrinterModel model;
    std::string error;
    // One text holds a comment line, an empty line, leading blanks, a comment after a value and a
    // CR before the newline. Setting 200 lies outside the eight buzzer slots and is kept as well.
    ASSERT_TRUE(ParseSimState("# mine\n\n  120 42   # slot 1\r\n126 16\n200 7\n", "F", model, error)) << error;
    EXPECT_EQ(model.Value(120), 42);
    EXPECT_EQ(model.Value(126), 16);
    EXPECT_EQ(model.Value(200), 7);
    EXPECT_EQ(model.Value(119), 1) << "untouched: its factory value";
}

TEST(SimStateText, TheFirstDamagedLineIsNamed) {
    for (const auto &[text, line] : std::vector<std::pair<std::string, int>>{{"119 1\n120 70000\n", 2},
                                                                            {"119 0x10\n", 1},
                                                                            {"119\n", 1},
                                                                            {"119 1 2\n", 1},
                                                                            {"\n\n256 1\n", 3},
                                                                            {"-1 1\n", 1},
                                                                            {"119 -1\n", 1},
                                                                            {"oops\n", 1}}) {
        dorvel::sim::PrinterModel model;
        std::string error;
        EXPECT_FALSE(ParseSimState(text, "/x/state", model, error)) << text;
        // What to do about it is the host's to say (dorvel: "fix or delete the file").
        EXPECT_EQ(error, "the simulator's state file /x/state is damaged at line " + std::to_string(line) +
                             " (expected \"SETTING VALUE\", setting 0..255, value 0..65535)")
            << text;
    }
}

TEST(SimStateText, WrittenTextReadsBackTheSameValues) {
    dorvel::sim::PrinterModel model;
    // 65535 and 0 are the two ends of the value range.
    model.SetValue(119, 65535);
    model.SetValue(126, 0);
    const std::string text = FormatSimState(model);
    // Settings 119 to 126 are written in order, the six untouched ones with the model's factory
    // values.
    EXPECT_EQ(text, "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n"
                    "119 65535\n120 3\n121 2\n122 5\n123 1\n124 0\n125 4\n126 0\n");
    // Starts from factory values, so 119 and 126 can match only if the text was read.
    dorvel::sim::PrinterModel again;
    std::string error;
    ASSERT_TRUE(ParseSimState(text, "F", again, error)) << error;
    EXPECT_EQ(again.AllValues(), model.AllValues());
}

}  // namespace
}  // namespace dorvel::port
