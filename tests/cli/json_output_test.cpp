// The --json documents as a reader takes them: valid JSON whatever the
// bytes of a path, one line, elapsed_ms to the microsecond, and a get of
// one printer that is a profile.
#include <nlohmann/json.hpp>

#include <regex>
#include <tuple>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

using Json = nlohmann::ordered_json;

// A port path that is not valid UTF-8 comes out with U+FFFD in place of the
// bad byte, in a document that parses.
TEST(JsonOutput, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    TempDir dir;
    const std::string port = "sim:" + dir.path() + "/bad\xFFname";
    const Outcome outcome = Dorvel({"--json", "--port", port, "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find('\xFF'), std::string::npos);
    const Json document = Json::parse(outcome.out);
    EXPECT_EQ(document["printers"][0]["port"], "sim:" + dir.path() + "/bad\xEF\xBF\xBDname");
    EXPECT_EQ(document["slots"], Json::parse(R"({"0":1})"));
    // An error text that quotes such bytes too.
    const Outcome refused = Dorvel({"--json", "--port", port, "get", "\xFE\xFF"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(Json::parse(refused.out)["error"],
              "bad slot '\xEF\xBF\xBD\xEF\xBF\xBD': a slot is a number from 0 to 7 (settings 119 to 126)");
}

TEST(JsonOutput, OneLineWithElapsedTimeToTheMicrosecond) {
    TempDir dir;
    const Outcome outcome =
        Dorvel({"--json", "--port", "sim", "--sim-state", dir.path() + "/state", "--sim-reply-delay", "3", "get"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1);
    std::smatch elapsed;
    ASSERT_TRUE(std::regex_search(outcome.out, elapsed, std::regex(R"("elapsed_ms":([0-9.]+),)"))) << outcome.out;
    EXPECT_TRUE(std::regex_match(elapsed[1].str(), std::regex(R"([0-9]+(\.[0-9]{1,3})?)"))) << elapsed[1];
    EXPECT_GE(std::stod(elapsed[1].str()), 24.0);
}

// The top-level "slots" of a get: the values read of one printer; null with
// several, whose document is no profile.
TEST(JsonOutput, SlotsOfAGetAreThoseOfItsOnePrinter) {
    TempDir dir;
    const std::string a = "sim:" + dir.path() + "/a";
    const std::string b = "sim:" + dir.path() + "/b";
    ASSERT_EQ(Dorvel({"--port", a, "set", "4=400"}).exitStatus, 0);
    const Json one = Json::parse(Dorvel({"--json", "--port", a, "get", "4", "2"}).out);
    EXPECT_EQ(one["dorvel_profile"], 1);
    EXPECT_EQ(one["slots"].dump(), R"({"2":2,"4":400})");
    const Json two = Json::parse(Dorvel({"--json", "--port", a, "--port", b, "get", "4"}).out);
    EXPECT_EQ(two["dorvel_profile"], 1);
    EXPECT_TRUE(two["slots"].is_null());
    EXPECT_EQ(two["printers"].size(), 2U);
}

// A refused command line still gets its command's document: the command's
// own keys, empty, and no entry.
TEST(JsonOutput, ErrorDocumentsHaveTheShapeOfTheirCommand) {
    const std::string frame = R"({"schema":1,"command":"NAME","exit_status":2,"error":"ERROR","interrupted":null,)";
    for (const auto &[args, command, error, keys] : std::vector<std::tuple<std::vector<std::string>, std::string,
                                                                           std::string, std::string>>{
             {{"get", "9"}, "get", "bad slot '9': a slot is a number from 0 to 7 (settings 119 to 126)",
              R"("dorvel_profile":1,"slots":null,)"},
             {{"set", "0=x"}, "set", "bad value in '0=x': a value is a number from 0 to 65535", ""},
             {{"ring", "1", "256"}, "ring",
              "bad second ring byte '256': a byte is 0 to 255, in decimal or as 0x00 to 0xFF", ""},
             {{"apply", "--dry-run", "/nonexistent/p.json"}, "apply", "profile /nonexistent/p.json: no such file",
              R"("profile":null,"dry_run":false,)"},
         }) {
        std::vector<std::string> line = {"--json", "--port", "sim"};
        line.insert(line.end(), args.begin(), args.end());
        const Outcome outcome = Dorvel(line);
        EXPECT_EQ(outcome.exitStatus, 2) << command;
        std::string expected = frame + keys + R"("printers":[]})" + "\n";
        expected.replace(expected.find("NAME"), 4, command);
        expected.replace(expected.find("ERROR"), 5, error);
        EXPECT_EQ(outcome.out, expected);
    }
}

}  // namespace
}  // namespace dorvel_cli_test
