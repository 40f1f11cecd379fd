// The built-in simulator's state file: runs that share it lose nothing, only
// a regular file is one, and no file is left behind.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli_test_support.h"

namespace dorvel_cli_test {
namespace {

// Bare file names of one folder level, sorted because directory_iterator promises no order and the
// tests compare with an exact vector. The folder must exist, or the iterator throws.
std::vector<std::string> Names(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// lstat, not stat: a symbolic link is reported as a link and not as its target, which the link
// tests depend on. The struct starts zeroed, so a missing path gives 0, a mode that matches no
// file type.
mode_t ModeOf(const std::string &path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode;
}

// State() just names a path and creates nothing, so each test decides what stands there before the
// first run.
class StateFile : public ::testing::Test {
protected:
    std::string State() const { return dir.path() + "/state"; }
    TempDir dir;
};

TEST_F(StateFile, EightConcurrentSetsOfDifferentSlotsAllPersist) {
    // Each set waits 30 ms for each of its replies, so that the runs
    // overlap; each holds the file from its load to its save.
    std::vector<Outcome> outcomes(8);
    std::vector<std::thread> runs;
    for (unsigned slot = 0; slot < 8; ++slot) {
        // slot is captured by value because the loop goes on changing it while the threads run.
        // outcomes already has its eight elements, so each thread writes its own one without a
        // lock and nothing is reallocated.
        runs.emplace_back([this, slot, &outcomes] {
            // The runs queue for one file, so the last in line waits for the seven before it; the
            // long timeout leaves room for that.
            outcomes[slot] = Dorvel({"--port", "sim", "--sim-state", State(), "--sim-reply-delay", "30", "--timeout", "15000", "set",
                                     std::to_string(slot) + "=" + std::to_string(100 + slot)});
        });
    }
    for (std::thread &run : runs) {
        run.join();
    }
    for (unsigned slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(outcomes[slot].exitStatus, 0) << "slot " << slot << ": " << outcomes[slot].err;
    }
    // Slot n is setting 119 + n and gets the value 100 + n, so slot 3 gives "122 103". Had two
    // runs loaded the same state, the later save would have dropped the other's line. The lines
    // stand in order of setting, whichever run finished last.
    EXPECT_EQ(ReadFile(State()),
              "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n"
              "119 100\n120 101\n121 102\n122 103\n123 104\n124 105\n125 106\n126 107\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state"});
}

TEST_F(StateFile, ARunThatCannotHaveTheLockWithinTheTimeoutExitsThree) {
    WriteFile(State(), "119 8\n");
    // flock belongs to the open file description, so a descriptor open for reading is enough to
    // take the exclusive lock, and a run that opens the file for itself conflicts with it.
    const int held = open(State().c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // An exclusive lock keeps out shared and exclusive requests alike, so the read by get has to
    // wait just as the two other commands do.
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"get", "0"}, {"set", "0=9"}, {"ring", "1", "2"}}) {
        std::vector<std::string> args = {"--port", "sim", "--sim-state", State(), "--timeout", "300"};
        args.insert(args.end(), command.begin(), command.end());
        const Outcome outcome = Dorvel(args);
        EXPECT_EQ(outcome.exitStatus, 3) << command[0];
        EXPECT_EQ(outcome.err, "dorvel: sim: " + command[0] +
                                   " failed: state file busy: another run of dorvel holds the simulator's state "
                                   "file " + State() + " (waited 300 ms; --timeout to wait longer)\n");
        EXPECT_EQ(outcome.out, "");
        // The lower bound shows that the run did wait out its timeout instead of giving up at the
        // first refusal.
        EXPECT_GE(outcome.elapsedMs, 300.0);
    }
    // Closing the descriptor gives up the lock; without this the last get would find the file
    // still busy.
    close(held);
    EXPECT_EQ(ReadFile(State()), "119 8\n");
    const Outcome after = Dorvel({"--port", "sim", "--sim-state", State(), "get", "0"});
    EXPECT_EQ(after.out, "sim: slot 0  setting 119  value 8\n") << after.err;
}

TEST_F(StateFile, ALinkIsFollowedAndStays) {
    std::filesystem::create_directory(dir.path() + "/real");
    // A relative target is resolved from the folder that holds the link, so this means real/values
    // inside the test's folder, whatever the working folder of the run is.
    ASSERT_EQ(symlink("real/values", State().c_str()), 0);  // relative, and its target does not exist yet
    const Outcome set = Dorvel({"--port", "sim", "--sim-state", State(), "set", "2=22"});
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    // A save that renamed its new file onto the link's own path would leave a regular file here
    // and the target unwritten.
    EXPECT_TRUE(S_ISLNK(ModeOf(State())));
    EXPECT_NE(ReadFile(dir.path() + "/real/values").find("\n121 22\n"), std::string::npos);
    // The second set meets a target that exists by now, and must keep the 121 22 of the first one
    // beside its own 122 33.
    const Outcome again = Dorvel({"--port", "sim", "--sim-state", State(), "set", "3=33"});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_TRUE(S_ISLNK(ModeOf(State())));
    EXPECT_NE(ReadFile(dir.path() + "/real/values").find("\n121 22\n122 33\n"), std::string::npos);
    EXPECT_EQ(Names(dir.path() + "/real"), std::vector<std::string>{"values"});
}

// A path that is no regular file, made in the test's folder.
struct NotAFileCase {
    const char *name;
    const char *kind;  // as the message names it
    // Returning false makes the test skip, not fail, since some kinds need rights or a path length
    // that the machine may not grant.
    bool (*make)(const std::string &path);
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const NotAFileCase &value, std::ostream *out) { *out << value.name; }

class StateFileThatIsNoFile : public StateFile, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(StateFileThatIsNoFile, IsRefusedForEveryCommandWithoutBlocking) {
    if (!GetParam().make(State())) {
        GTEST_SKIP() << "cannot make " << GetParam().kind << " here: " << std::strerror(errno);
    }
    // The whole mode, type bits included, is kept for comparison, so replacing the object by a
    // regular file would show as well as a changed permission.
    const mode_t before = ModeOf(State());
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"get"}, {"set", "0=5"}, {"ring", "1", "2"}}) {
        std::vector<std::string> args = {"--port", "sim", "--sim-state", State()};
        args.insert(args.end(), command.begin(), command.end());
        const Outcome outcome = Dorvel(args);
        EXPECT_EQ(outcome.exitStatus, 3) << command[0];
        EXPECT_EQ(outcome.err, "dorvel: sim: " + command[0] + " failed: the simulator's state file " + State() +
                                   " is " + GetParam().kind +
                                   ", not a regular file: name a file with --sim-state FILE or --port sim:FILE.\n");
        EXPECT_EQ(outcome.out, "");
        // Opening a FIFO that has no peer can block for good; the limit tells a prompt refusal
        // from a run that hung.
        EXPECT_LT(outcome.elapsedMs, 5000.0);
        EXPECT_EQ(ModeOf(State()), before) << "left as it was";
    }
    // Through a link as well.
    ASSERT_EQ(symlink(State().c_str(), (dir.path() + "/link").c_str()), 0);
    // The message has to give both the path the user named and the one it leads to, since the link
    // itself does not show what is wrong.
    const Outcome linked = Dorvel({"--port", "sim", "--sim-state", dir.path() + "/link", "set", "0=5"});
    EXPECT_EQ(linked.exitStatus, 3);
    EXPECT_NE(linked.err.find("the simulator's state file " + dir.path() + "/link (a link to " + State() + ") is " +
                              GetParam().kind),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(ModeOf(State()), before);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link", "state"}));
}

bool MakeDirectory(const std::string &path) { return mkdir(path.c_str(), 0755) == 0; }
bool MakeFifo(const std::string &path) { return mkfifo(path.c_str(), 0644) == 0; }
// The numbers of /dev/null, but a node of the test's own.
bool MakeDevice(const std::string &path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }
bool MakeSocket(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path leaves no room for the closing zero byte, hence >= and not >; the
    // strcpy below relies on this check.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    // bind alone creates the socket file; no listen is needed for the path to be of the socket
    // type.
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);  // the socket file stays
    return bound;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateFileThatIsNoFile,
                         ::testing::Values(NotAFileCase{"Directory", "a directory", MakeDirectory},
                                           NotAFileCase{"Fifo", "a FIFO", MakeFifo},
                                           NotAFileCase{"DeviceNode", "a character device", MakeDevice},
                                           NotAFileCase{"Socket", "a socket", MakeSocket}),
                         [](const ::testing::TestParamInfo<NotAFileCase> &param) {
                             // The name becomes the end of the test's name, as in
                             // IsRefusedForEveryCommandWithoutBlocking/Fifo, so it may hold just
                             // letters, digits and underscores.
                             return std::string(param.param.name);
                         });

TEST_F(StateFile, ASavedFileKeepsItsModeAndANewOneHas0644LessTheUmask) {
    WriteFile(State(), "119 8\n");
    ASSERT_EQ(chmod(State().c_str(), 0600), 0);
    ASSERT_EQ(Dorvel({"--port", "sim", "--sim-state", State(), "set", "0=9"}).exitStatus, 0);
    // The mask 07777 strips the file type and leaves the permission bits. A save that swaps in a
    // freshly created file without copying the mode would show 0644 here.
    EXPECT_EQ(ModeOf(State()) & 07777, 0600U);
    EXPECT_NE(ReadFile(State()).find("\n119 9\n"), std::string::npos);

    const std::string fresh = dir.path() + "/fresh";
    // The umask belongs to the whole process and is inherited by the child, so it is set around
    // this one run and restored before the ASSERT below, which may leave the test early.
    const mode_t old = umask(027);
    const Outcome set = Dorvel({"--port", "sim", "--sim-state", fresh, "set", "0=9"});
    umask(old);
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    // 0644 without the bits of 027 is 0640: the group keeps its read bit and others lose theirs.
    EXPECT_EQ(ModeOf(fresh) & 07777, 0640U);
}

TEST_F(StateFile, TemporaryFilesOfKilledRunsGoAtTheNextSave) {
    WriteFile(State(), "119 8\n");
    // A set killed (SIGKILL) while it holds the file: its reply takes 5 s.
    const Outcome killed = dorvel_cli_test::Run(DORVEL_BINARY, {"--port", "sim", "--sim-state", State(), "--sim-reply-delay", "5000", "--timeout",
                                               "20000", "set", "0=1"}, {}, 500);
    ASSERT_EQ(killed.exitStatus, -1) << "killed";
    // What a run killed in the middle of its save leaves: its temporary file.
    const std::string stale = State() + ".tmp." + std::to_string(killed.pid);
    WriteFile(stale, "119 1\n");
    const std::string live = State() + ".tmp." + std::to_string(getpid());  // of a process that still runs
    WriteFile(live, "x\n");
    // This suffix is no pid, so the file cannot be tied to an ended run and has to stay.
    WriteFile(State() + ".tmp.notanumber", "x\n");
    const Outcome get = Dorvel({"--port", "sim", "--sim-state", State(), "get", "0"});
    EXPECT_EQ(get.out, "sim: slot 0  setting 119  value 8\n") << "the killed run held the lock, not the file";
    EXPECT_TRUE(FileExists(stale)) << "a run that saves nothing removes nothing";

    // The short timeout also shows that the lock went with the killed process: were it still held,
    // this set would give up after 300 ms.
    const Outcome set = Dorvel({"--port", "sim", "--sim-state", State(), "--timeout", "300", "set", "1=7"});
    EXPECT_EQ(set.exitStatus, 0) << set.err;
    // Of the three temporary files just the one of the ended process is gone.
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"state", "state.tmp." + std::to_string(getpid()), "state.tmp.notanumber"}));
    EXPECT_NE(ReadFile(State()).find("119 8\n120 7\n"), std::string::npos);
}

TEST_F(StateFile, AFailedSaveLeavesTheFileAsItWasAndNoTemporaryFile) {
    WriteFile(State(), "119 8\n");
    // No file may grow (ulimit -f 0): the temporary file cannot be written,
    // as on a full disk.
    const Outcome outcome = dorvel_cli_test::Run("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", DORVEL_BINARY,
                                            "--port", "sim", "--sim-state", State(), "set", "0=9"});
    // The shell ignores SIGXFSZ, and an ignored signal stays ignored across exec, so a write past
    // the limit fails with an error that dorvel can report instead of killing it. In the script $0
    // is the binary and $@ its arguments.
    EXPECT_EQ(outcome.exitStatus, 3);
    // rfind with position 0 tests for a prefix. The rest of the message is left open because the
    // temporary file's suffix differs from run to run.
    EXPECT_EQ(outcome.err.rfind("dorvel: sim: set failed: cannot write the simulator's state file " + State() +
                                    " (through " + State() + ".tmp.",
                                0),
              0U)
        << outcome.err;
    EXPECT_EQ(ReadFile(State()), "119 8\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"state"});
}

TEST_F(StateFile, AFileThatCannotBeReadIsAnErrorForEveryCommand) {
    WriteFile(State(), "119 8\n");
    ASSERT_EQ(chmod(State().c_str(), 0), 0);
    // The folder is opened to other users so that the refusal comes from the file's own mode 0 and
    // not from a folder that user 65534 cannot enter.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Root reads any file: run dorvel as nobody then.
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        if (!FileExists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "running as root without setpriv";
        }
        // The binary is the last element because setpriv takes the command to run after its own
        // options; the dorvel arguments are appended behind it. For other users the prefix stays
        // empty and the binary is started directly.
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", DORVEL_BINARY};
        // The build tree must be open to that user too.
        const Outcome probe = dorvel_cli_test::Run(
            "/usr/bin/setpriv", {prefix[0], prefix[1], prefix[2], DORVEL_BINARY, "--library", DORVEL_LIBRARY,
                                 "--sim-state", dir.path() + "/probe", "get", "0"});
        // A get on a state file that does not exist succeeds, so a failure here points at the
        // environment and not at the behaviour under test.
        if (probe.exitStatus != 0) {
            GTEST_SKIP() << "user 65534 cannot run dorvel from this build tree: " << probe.err;
        }
    }
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"get"}, {"set", "0=5"}, {"ring", "1", "2"}}) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {"--library", DORVEL_LIBRARY, "--port", "sim", "--sim-state", State()});
        args.insert(args.end(), command.begin(), command.end());
        const Outcome outcome = dorvel_cli_test::Run(prefix.empty() ? DORVEL_BINARY : "/usr/bin/setpriv", args);
        EXPECT_EQ(outcome.exitStatus, 3) << command[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "dorvel: sim: " + command[0] + " failed: cannot read the simulator's state file " +
                                   State() + ": Permission denied\n");
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(ReadFile(State()), "119 8\n");
}

// The parent folder is missing too. Listing it afterwards would throw if the run had not made it,
// so the test expects an empty folder where the state file would go.
TEST_F(StateFile, AGetLeavesNoFileWhereThereWasNone) {
    const std::string nested = dir.path() + "/new/state";
    const Outcome outcome = Dorvel({"--port", "sim", "--sim-state", nested, "get", "0"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_FALSE(FileExists(nested));
    EXPECT_EQ(Names(dir.path() + "/new"), std::vector<std::string>{});
}

// Without HOME (cron, a systemd unit, env -i) the default state file is in
// the account's home from the password database, as --help shows, never in
// the working folder.
TEST_F(StateFile, WithoutHomeTheDefaultIsInTheAccountsHome) {
    const std::string accountHome = getpwuid(getuid())->pw_dir;
    // XDG_STATE_HOME is removed along with HOME, since either of them would decide the place
    // before the password database is asked.
    const Outcome help = dorvel_cli_test::Run("/usr/bin/env", {"-u", "HOME", "-u", "XDG_STATE_HOME", DORVEL_BINARY, "--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_NE(help.out.find("--sim-state FILE=" + accountHome + "/.local/state/dorvel/sim-state\n"),
              std::string::npos)
        << help.out;
}

// An account without a home (no entry in the password database: here a user
// namespace's uid of its own) and no HOME: the built-in simulator and the
// configuration file have no place, and say so; nothing is made in the
// working folder.
TEST_F(StateFile, WithoutAnyHomeTheDefaultsAreRefused) {
    const char *const uid = "54321";
    // The uid must have no account, or its home would be used, and the kernel must allow user
    // namespaces; running true in one tests the latter.
    if (getpwuid(54321) != nullptr ||
        dorvel_cli_test::Run("/usr/bin/unshare", {"--user", "--map-user", uid, "--map-group", uid, "true"}).exitStatus != 0) {
        GTEST_SKIP() << "no user namespace with a uid of its own here";
    }
    const std::string noHome = "XDG_STATE_HOME is not set, HOME is not set, and the password database has no "
                               "account of uid 54321";
    const std::string noConfig = "XDG_CONFIG_HOME is not set, HOME is not set, and the password database has no "
                                 "account of uid 54321";
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        std::string err;
    };
    for (const Case &c : std::vector<Case>{
             {{"get", "0"}, 3,
              "dorvel: sim: get failed: no place for the built-in simulator's state file: " + noHome +
                  ": name a file with --sim-state FILE or --port sim:FILE.\n"},
             {{"--all", "get", "0"}, 2,
              "dorvel: --all: no printers: no configuration file of the user's (" + noConfig + "); there is no " +
                  dir.path() + "/etc/dorvel/config.toml\n"},
         }) {
        std::string args;
        for (const std::string &arg : c.args) {
            args += " " + arg;
        }
        SCOPED_TRACE(args);
        // In the script $0 is the test's folder, used both as the working folder and as the base
        // of XDG_CONFIG_DIRS, and $@ begins with the binary. env -i runs inside the namespace and
        // empties the environment, so no HOME gets through.
        std::vector<std::string> command = {"-c", "cd \"$0\" && exec /usr/bin/unshare --user --map-user " +
                                                      std::string(uid) + " --map-group " + uid +
                                                      " /usr/bin/env -i XDG_CONFIG_DIRS=\"$0/etc\" \"$@\"",
                                            dir.path(), DORVEL_BINARY};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const Outcome outcome = dorvel_cli_test::Run("/bin/sh", command);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        // The run's working folder is the test's folder, so a default that fell back to a relative
        // path would leave an entry here.
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{}) << "nothing in the working folder";
    }
}

}  // namespace
}  // namespace dorvel_cli_test
