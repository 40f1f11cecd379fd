// The state file's file operations: links followed one by one, a new file
// opened without blocking, the exclusive lock, the user's home.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorvel_common/file_system.h"
#include "scratch_dir.h"

namespace dorvel::common {
namespace {

using dorvel_port_test::ReadFile;
using dorvel_port_test::ScratchDir;
using dorvel_port_test::WriteFile;

// HOME for as long as it lives (null: not set), then as it was.
class HomeVariable {
public:
    // Saves the old value before changing it. The copy in was_ is needed because setenv and
    // unsetenv may invalidate the pointer that getenv returned.
    explicit HomeVariable(const char *value) {
        const char *was = std::getenv("HOME");
        had_ = was != nullptr;
        was_ = had_ ? was : "";
        value != nullptr ? setenv("HOME", value, 1) : unsetenv("HOME");
    }
    // had_ keeps "not set" apart from "set but empty"; was_ is an empty string in both cases.
    ~HomeVariable() { had_ ? setenv("HOME", was_.c_str(), 1) : unsetenv("HOME"); }
    // A copy would restore HOME a second time, possibly after a later change.
    HomeVariable(const HomeVariable &) = delete;
    HomeVariable &operator=(const HomeVariable &) = delete;

private:
    bool had_;
    std::string was_;
};

// An absolute HOME is the home; without one (not set, empty, relative) the
// password database's home of the account is, never the working folder.
TEST(HomeDirectory, IsHomeElseTheAccountsHome) {
    // The entry lives in storage that a later password lookup may overwrite, so the home is copied
    // into accountHome before HomeDirectory runs.
    const passwd *account = getpwuid(getuid());
    ASSERT_NE(account, nullptr) << "the account running the tests has no entry";
    const std::string accountHome = account->pw_dir;
    for (const auto &[value, expected] : std::vector<std::pair<const char *, std::string>>{
             {"/srv/home-of-the-test", "/srv/home-of-the-test"},
             {nullptr, accountHome},
             {"", accountHome},
             {".", accountHome},
             {"relative/home", accountHome},
         }) {
        SCOPED_TRACE(value != nullptr ? value : "(not set)");
        // Lives for one pass of the loop, so HOME is restored before the next value is set, and
        // also when the ASSERT below leaves the test early.
        const HomeVariable home(value);
        std::string got;
        std::string error;
        ASSERT_TRUE(files::HomeDirectory(got, error)) << error;
        EXPECT_EQ(got, expected);
    }
}

TEST(FollowLinks, RelativeAndAbsoluteLinksLeadToTheFileEvenIfItIsMissing) {
    ScratchDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/second", (d + "/first").c_str()), 0);    // relative to its folder
    // The second link lies in sub and names its target by the full path, so one lookup has to
    // handle both kinds of link: first, then sub/second, then target.
    ASSERT_EQ(symlink((d + "/target").c_str(), (d + "/sub/second").c_str()), 0);
    std::string resolved;
    std::string error;
    ASSERT_TRUE(files::FollowLinks(d + "/first", resolved, error)) << error;
    EXPECT_EQ(resolved, d + "/target") << "not there yet";
    // A path that is neither a link nor an existing file comes back unchanged and counts as
    // success.
    ASSERT_TRUE(files::FollowLinks(d + "/plain", resolved, error)) << error;
    EXPECT_EQ(resolved, d + "/plain");
}

TEST(FollowLinks, ALoopIsAnError) {
    ScratchDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(symlink("b", (d + "/a").c_str()), 0);
    ASSERT_EQ(symlink("a", (d + "/b").c_str()), 0);
    std::string resolved;
    std::string error;
    EXPECT_FALSE(files::FollowLinks(d + "/a", resolved, error));
    // This is the C library's message for ELOOP, so the comparison depends on that library's
    // wording.
    EXPECT_EQ(error, "Too many levels of symbolic links");
}

TEST(OpenForReading, CreatesOnlyWhatIsMissingAndLocksExclusively) {
    ScratchDir dir;
    const std::string path = dir.path() + "/state";
    files::Handle first;
    std::string error;
    // With false nothing is created, so the same path is still free for the creating call that
    // follows.
    EXPECT_EQ(files::OpenForReading(path, false, first, error), files::OpenResult::Missing);
    ASSERT_EQ(files::OpenForReading(path, true, first, error), files::OpenResult::Opened) << error;
    files::Handle second;
    // Asking to create a file that exists opens nothing, which is why second can be used again for
    // the plain open below.
    EXPECT_EQ(files::OpenForReading(path, true, second, error), files::OpenResult::AlreadyThere);
    ASSERT_EQ(files::OpenForReading(path, false, second, error), files::OpenResult::Opened) << error;
    EXPECT_EQ(files::TryLockExclusive(first, error), files::LockResult::Locked);
    // Both handles belong to this process, so the lock has to go with the open file; a lock owned
    // by the process would be granted here as well.
    EXPECT_EQ(files::TryLockExclusive(second, error), files::LockResult::Busy) << "one lock per open file";
    // Closing the handle is what gives up its lock, and second can then take it.
    first.Close();
    EXPECT_EQ(files::TryLockExclusive(second, error), files::LockResult::Locked);
    files::Info info;
    ASSERT_TRUE(files::InspectOpen(second, info, error));
    EXPECT_EQ(info.kind, files::Kind::Regular);
}

TEST(WriteNewFile, TakesThePermissionBitsItIsGivenWhateverTheUmask) {
    ScratchDir dir;
    const std::string path = dir.path() + "/new";
    // The path already exists with other text, so the call also has to replace what it finds
    // there.
    WriteFile(path, "left over\n");
    files::Info like;
    // A mode that the umask below would cut: 0604 under 077 leaves 0600, so the read bit for
    // others survives only if the mode is set regardless of the umask.
    like.mode = 0604;
    // The account's own user and group, so that setting the ownership needs no privileges.
    like.owner = static_cast<uint32_t>(getuid());
    like.group = static_cast<uint32_t>(getgid());
    const mode_t old = umask(077);
    std::string error;
    const bool written = files::WriteNewFile(path, "text\n", &like, error);
    // The umask belongs to the whole process, so it is put back before the ASSERT, which could
    // otherwise leave the test with 077 in force.
    umask(old);
    ASSERT_TRUE(written) << error;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // 07777 drops the file type from st_mode but keeps the set-id and sticky bits, so a stray one
    // would fail the comparison.
    EXPECT_EQ(status.st_mode & 07777, 0604U);
    EXPECT_EQ(ReadFile(path), "text\n");
}

}  // namespace
}  // namespace dorvel::common
