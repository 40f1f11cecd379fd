// dorvel without a usable library: clear messages and exit status 4.
#include <unistd.h>

#include <filesystem>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

TEST(Library, MissingLibraryIsNamed) {
    TempDir dir;
    const Outcome outcome = Dorvel({"--library", dir.path() + "/libDorvel.so", "get"});
    EXPECT_EQ(outcome.exitStatus, 4);
    EXPECT_NE(outcome.err.find("cannot load the library " + dir.path() + "/libDorvel.so"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST(Library, MissingExportsAreListed) {
    const Outcome outcome = Dorvel({"--library", DORVEL_INCOMPLETE_LIBRARY, "--json", "get"});
    EXPECT_EQ(outcome.exitStatus, 4);
    EXPECT_NE(outcome.err.find("lacks the exports Finalize, RegisterCallback, UnregisterCallback, "
                               "GetBuzzerSetting, SetBuzzerSetting, TestBuzzerRing"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.out.find("{\"command\":\"get\",\"exit_status\":4,\"error\":"), std::string::npos) << outcome.out;
}

// The default library is the one beside the program, wherever the program
// was started from.
TEST(Library, DefaultIsTheLibraryBesideTheProgram) {
    TempDir dir;
    const std::string program = dir.path() + "/dorvel";
    std::filesystem::copy_file(DORVEL_BINARY, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const Outcome alone = dorvel_cli_test::Run(program, {"--sim-state", dir.path() + "/state", "get", "0"});
    EXPECT_EQ(alone.exitStatus, 4);
    EXPECT_NE(alone.err.find("cannot load the library " + dir.path() + "/libDorvel.so"), std::string::npos)
        << alone.err;

    std::filesystem::create_symlink(DORVEL_LIBRARY, dir.path() + "/libDorvel.so");
    const Outcome beside = dorvel_cli_test::Run(program, {"--sim-state", dir.path() + "/state", "get", "0"});
    EXPECT_EQ(beside.exitStatus, 0) << beside.err;
    EXPECT_EQ(beside.out, "sim: slot 0  setting 119  value 1\n");
}

}  // namespace
}  // namespace dorvel_cli_test
