// How dorvel finds its library (--library, DORVEL_LIBRARY, beside the
// program, ../lib, the system's search), what --version says about it, and
// the messages and exit status 4 when it cannot be used.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

namespace fs = std::filesystem;

// A copy of dorvel in a directory of its own (DIR/bin/dorvel), with no
// library beside it, and a state file for its simulator.
class CopiedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() + "/bin");
        fs::copy_file(DORVEL_BINARY, program());
        fs::permissions(program(), fs::perms::owner_all);
    }
    std::string program() const { return dir_.path() + "/bin/dorvel"; }
    std::string bin() const { return dir_.path() + "/bin"; }
    std::string state() const { return dir_.path() + "/state"; }
    Outcome Get(const std::vector<std::string> &env = {}) const {
        return dorvel_cli_test::Run(program(), {"--sim-state", state(), "get", "0"}, env);
    }
    Outcome Version(const std::vector<std::string> &args = {}, const std::vector<std::string> &env = {}) const {
        std::vector<std::string> all = args;
        all.emplace_back("--version");
        return dorvel_cli_test::Run(program(), all, env);
    }
    // The directory of the built library, which holds libDorvel.so.1.
    static std::string BuildLibraryDirectory() { return fs::path(DORVEL_LIBRARY).parent_path().string(); }
    // True when the system's search finds a libDorvel.so.1 of its own (an
    // installed package): the copied program then finds it too. Asked in a
    // child that ends with _exit: an installed library carries its own C++
    // runtime, whose emergency exception pool, allocated at load, stays
    // until the process ends, and LeakSanitizer would count it against this
    // test at exit.
    static bool SystemHasLibrary() {
        const pid_t child = fork();
        if (child == 0) {
            _exit(dlopen("libDorvel.so.1", RTLD_LAZY | RTLD_LOCAL) != nullptr ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempDir dir_;
};

const std::string kSlot0 = "sim: slot 0  setting 119  value 1\n";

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
    EXPECT_EQ(outcome.out.rfind("{\"schema\":1,\"command\":\"get\",\"exit_status\":4,\"error\":", 0), 0U) << outcome.out;
    EXPECT_NE(outcome.out.find(",\"interrupted\":null,\"dorvel_profile\":1,\"slots\":null,\"printers\":[]}\n"),
              std::string::npos)
        << outcome.out;
}

// With nothing beside it and nothing in the system's search, the message
// says every place that was searched.
TEST_F(CopiedProgram, NothingFoundNamesEverySearchedPlace) {
    if (SystemHasLibrary()) {
        GTEST_SKIP() << "a libDorvel.so.1 is installed on this machine: the search finds it";
    }
    const Outcome outcome = Get();
    EXPECT_EQ(outcome.exitStatus, 4);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("dorvel: cannot find the library: not named by --library or DORVEL_LIBRARY, not in " +
                               bin()),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(dir_.path() + "/lib"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("and not found by the system's library search for libDorvel.so.1 (libDorvel.so.1: "
                               "cannot open shared object file"),
              std::string::npos)
        << outcome.err;
    const Outcome version = Version();
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("dorvel " DORVEL_VERSION "\nlibrary: none found: not named by --library", 0), 0u)
        << version.out;
}

// Each place of the search, with what --version says about it and a get
// through the library it names.
TEST_F(CopiedProgram, BesideTheProgram) {
    fs::create_symlink(DORVEL_LIBRARY, bin() + "/libDorvel.so.1");
    EXPECT_EQ(Version().out, "dorvel " DORVEL_VERSION "\nlibrary: " + bin() + "/libDorvel.so.1 (beside the program)\n");
    const Outcome outcome = Get();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kSlot0);
}

TEST_F(CopiedProgram, UnversionedNameBesideTheProgram) {
    fs::create_symlink(DORVEL_LIBRARY, bin() + "/libDorvel.so");
    EXPECT_EQ(Version().out, "dorvel " DORVEL_VERSION "\nlibrary: " + bin() + "/libDorvel.so (beside the program)\n");
    EXPECT_EQ(Get().out, kSlot0);
}

TEST_F(CopiedProgram, InTheLibDirectoryOfTheTree) {
    fs::create_directories(dir_.path() + "/lib");
    fs::create_symlink(DORVEL_LIBRARY, dir_.path() + "/lib/libDorvel.so.1");
    EXPECT_EQ(Version().out,
              "dorvel " DORVEL_VERSION "\nlibrary: " + dir_.path() + "/lib/libDorvel.so.1 (the program's ../lib)\n");
    EXPECT_EQ(Get().out, kSlot0);
}

// The environment variable comes before the files beside the program; an
// empty one counts as unset.
TEST_F(CopiedProgram, EnvironmentVariable) {
    fs::create_directories(dir_.path() + "/lib");
    fs::create_symlink(DORVEL_INCOMPLETE_LIBRARY, dir_.path() + "/lib/libDorvel.so.1");
    const std::vector<std::string> env = {std::string("DORVEL_LIBRARY=") + DORVEL_LIBRARY};
    EXPECT_EQ(Version({}, env).out,
              "dorvel " DORVEL_VERSION "\nlibrary: " DORVEL_LIBRARY " (DORVEL_LIBRARY)\n");
    const Outcome outcome = Get(env);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kSlot0);

    const Outcome empty = Get({"DORVEL_LIBRARY="});
    EXPECT_EQ(empty.exitStatus, 4);
    EXPECT_NE(empty.err.find("the library " + dir_.path() + "/lib/libDorvel.so.1 lacks the exports"), std::string::npos)
        << empty.err;
}

// A named library is taken as named: a wrong DORVEL_LIBRARY is reported,
// not passed over, and --library comes before it.
TEST_F(CopiedProgram, NamedLibraryIsTakenAsNamed) {
    fs::create_symlink(DORVEL_LIBRARY, bin() + "/libDorvel.so.1");
    const std::string missing = dir_.path() + "/nowhere/libDorvel.so.1";
    const std::vector<std::string> env = {"DORVEL_LIBRARY=" + missing};
    const Outcome wrong = Get(env);
    EXPECT_EQ(wrong.exitStatus, 4);
    EXPECT_NE(wrong.err.find("dorvel: cannot load the library " + missing), std::string::npos) << wrong.err;
    EXPECT_EQ(Version({}, env).out,
              "dorvel " DORVEL_VERSION "\nlibrary: " + missing + " (DORVEL_LIBRARY), which does not exist\n");
    // Its controls reach no terminal.
    EXPECT_EQ(Version({}, {"DORVEL_LIBRARY=" + missing + "\x1b[2J"}).out,
              "dorvel " DORVEL_VERSION "\nlibrary: " + missing + "?[2J (DORVEL_LIBRARY), which does not exist\n");

    const Outcome option = dorvel_cli_test::Run(program(), {"--library", DORVEL_LIBRARY, "--sim-state", state(), "get", "0"}, env);
    EXPECT_EQ(option.exitStatus, 0) << option.err;
    EXPECT_EQ(option.out, kSlot0);
    // --library counts wherever it stands, before or after --version.
    EXPECT_EQ(dorvel_cli_test::Run(program(), {"--version", "--library", DORVEL_LIBRARY}, env).out,
              "dorvel " DORVEL_VERSION "\nlibrary: " DORVEL_LIBRARY " (--library)\n");
}

// Last, the system's search by soname: LD_LIBRARY_PATH names the build's
// directory, and --version names the file the loader found there.
TEST_F(CopiedProgram, SystemSearch) {
    const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + BuildLibraryDirectory()};
    EXPECT_EQ(Version({}, env).out, "dorvel " DORVEL_VERSION "\nlibrary: " + BuildLibraryDirectory() +
                                        "/libDorvel.so.1 (the system's library search)\n");
    const Outcome outcome = Get(env);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kSlot0);
}

}  // namespace
}  // namespace dorvel_cli_test
