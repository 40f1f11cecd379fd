// The profile reader on its own: what it takes, and the refusals that the
// end-to-end table (apply_test.cpp) does not show.
#include <gtest/gtest.h>

#include "profile.h"

namespace dorvel_cli {
namespace {

struct Read {
    bool ok;
    BuzzerSetting values;
    std::string error;
};

Read Parse(const std::string &text) {
    Read read{};
    read.ok = ParseProfile(text, "P", read.values, read.error);
    return read;
}

TEST(Profile, TakesTheSlotsGivenInAnyOrder) {
    const Read read = Parse(" {\"slots\": {\"7\": 65535, \"0\": 0, \"3\": 32}, \"dorvel_profile\": 1}\n");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.values.Flags, 0x89);
    EXPECT_EQ(read.values.Value[0], 0);
    EXPECT_EQ(read.values.Value[3], 32);
    EXPECT_EQ(read.values.Value[7], 65535);
}

// A get's --json document: other keys are ignored, exit_status 0 is taken.
TEST(Profile, TheDocumentOfAGetIsAProfile) {
    const Read read = Parse(
        "{\"schema\":1,\"command\":\"get\",\"exit_status\":0,\"error\":null,\"interrupted\":null,"
        "\"dorvel_profile\":1,\"slots\":{\"1\":3,\"6\":4},\"printers\":[{\"printer\":null,\"port\":\"sim\"}]}");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.values.Flags, 0x42);
    EXPECT_EQ(read.values.Value[1], 3);
    EXPECT_EQ(read.values.Value[6], 4);
}

TEST(Profile, ByteOrderMarkIsTaken) {
    EXPECT_TRUE(Parse("\xEF\xBB\xBF{\"dorvel_profile\": 1, \"slots\": {\"2\": 5}}").ok);
}

TEST(Profile, Refusals) {
    for (const auto &[text, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"dorvel_profile": 1.0, "slots": {"0": 7}})",
              "profile P: \"dorvel_profile\" is 1.0: this dorvel reads profiles of version 1"},
             {R"({"dorvel_profile": 1, "slots": {"0": 7.0}})",
              "profile P: slot \"0\": 7.0 is not a value: a value is a whole number from 0 to 65535"},
             {R"({"dorvel_profile": 1, "slots": {"0": 18446744073709551616}})",
              "profile P: slot \"0\": 1.8446744073709552e+19 is not a value: a value is a whole number from 0 to "
              "65535"},
             {R"({"dorvel_profile": 1, "slots": {"0": 7}, "exit_status": "0"})",
              "profile P: the output of a dorvel command that failed (\"exit_status\": \"0\"), not a profile"},
             {R"({"dorvel_profile": 1, "slots": {" 0": 7}})",
              "profile P: slot \" 0\": a slot is \"0\" to \"7\" (settings 119 to 126)"},
             {R"({"dorvel_profile": 1, "slots": {"0": 7}, "dorvel_profile": 1})",
              "profile P: the key \"dorvel_profile\" is given twice in one object"},
             {R"({"dorvel_profile": 1, "slots": {"0": 7}, "printers": [{"a": 1, "a": 2}]})",
              "profile P: the key \"a\" is given twice in one object"},
             {"{\"dorvel_profile\": 1, \"slots\": {\"0\": 7}, \"x\": \"\xFF\"}",
              "profile P: not JSON: parse error at line 1, column 48: syntax error while parsing value - invalid "
              "string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
             {R"({"dorvel_profile": 1, "slots": {"0": 1e400}})",
              "profile P: not JSON: number overflow parsing '1e400'"},
             {"\"dorvel\"", "profile P: not a profile: the document is a string, not an object"},
         }) {
        const Read read = Parse(text);
        EXPECT_FALSE(read.ok) << text;
        EXPECT_EQ(read.error, error) << text;
    }
}

// Keys of the same name in two objects are not one key given twice.
TEST(Profile, TheSameKeyInTwoObjectsIsTaken) {
    EXPECT_TRUE(Parse(R"({"a": {"x": 1}, "b": {"x": 2}, "dorvel_profile": 1, "slots": {"0": 7}})").ok);
}

// Nesting as deep as the size bound allows is refused before it is parsed,
// at the first level past the bound, whether or not it would be JSON.
TEST(Profile, DeepNestingIsRefused) {
    const std::string tooDeep =
        "profile P: line 1, column 65: nested more than 64 deep (arrays and objects within one another); a profile "
        "nests 2 deep";
    EXPECT_EQ(Parse(std::string(kMaxProfileBytes, '[')).error, tooDeep);
    EXPECT_EQ(Parse(std::string(kMaxProfileBytes / 2, '[') + std::string(kMaxProfileBytes / 2, ']')).error, tooDeep);
    // 64 levels are read.
    const Read deepest = Parse("{\"dorvel_profile\": 1, \"slots\": {\"0\": 7}, \"x\": " + std::string(63, '[') +
                               std::string(63, ']') + "}");
    EXPECT_TRUE(deepest.ok) << deepest.error;
}

// A name with a NUL byte would open the file named by what comes before it.
TEST(Profile, ANameWithANulIsNotOpened) {
    BuzzerSetting values{};
    std::string error;
    const std::string path("/dev/null\0.json", 15);
    EXPECT_FALSE(ReadProfile(path, values, error));
    EXPECT_EQ(error, "profile " + path + ": cannot read it: a NUL byte in its name: the system would read another "
                     "file");
}

}  // namespace
}  // namespace dorvel_cli
