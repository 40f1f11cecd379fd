// The state file's file operations on POSIX systems: stat, open with
// O_NONBLOCK, flock, write and fsync, rename.
#include "dorvel_common/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dorvel::common {
namespace files {
namespace {

std::string SystemMessage(int code) { return std::strerror(code); }

// A symbolic link, which only lstat can report, has no case of its own and comes out as Other.
Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return Kind::Regular;
    if (S_ISDIR(mode)) return Kind::Directory;
    if (S_ISFIFO(mode)) return Kind::Fifo;
    if (S_ISCHR(mode)) return Kind::CharacterDevice;
    if (S_ISBLK(mode)) return Kind::BlockDevice;
    if (S_ISSOCK(mode)) return Kind::Socket;
    return Kind::Other;
}

void Fill(const struct stat &status, Info &info) {
    info.kind = KindOf(status.st_mode);
    // The mask keeps the permission, set-id and sticky bits and drops the type bits, which KindOf
    // has already read: st_mode 0100644 gives 0644.
    info.mode = static_cast<uint32_t>(status.st_mode & 07777);
    info.owner = static_cast<uint32_t>(status.st_uid);
    info.group = static_cast<uint32_t>(status.st_gid);
    info.device = static_cast<uint64_t>(status.st_dev);
    info.inode = static_cast<uint64_t>(status.st_ino);
    info.size = static_cast<uint64_t>(status.st_size);
}

// A read-only file system counts as a lack of permission, so OpenForReading answers NotAllowed and
// MakeDirectories sets notAllowed for it too.
bool IsPermission(int code) { return code == EACCES || code == EPERM || code == EROFS; }

// The folder from which FollowLinks resolves a relative link: "a/b" gives "a", and "b" gives ".".
std::string Folder(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/b" the substring before the slash would be empty, which would lose the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The texts are literals, so the pointer stays valid. A kind without a text of its own gets the
// last line's.
const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::Missing: return "missing";
    case Kind::Regular: return "a regular file";
    case Kind::Directory: return "a directory";
    case Kind::Fifo: return "a FIFO";
    case Kind::CharacterDevice: return "a character device";
    case Kind::BlockDevice: return "a block device";
    case Kind::Socket: return "a socket";
    case Kind::Other: break;
    }
    return "not a regular file";
}

// Resetting native_ makes a second call do nothing; otherwise it could close another file that has
// been given the same number since. Closing also ends a lock from TryLockExclusive, unless a
// duplicate of the descriptor is still open.
void Handle::Close() {
    if (native_ >= 0) {
        close(native_);
        native_ = -1;
    }
}

// Takes over native, which Close will close later. What was held is closed first, so native must
// not be the descriptor already held.
void Handle::Adopt(int native) {
    Close();
    native_ = native;
}

namespace {

// What path names (lstat), or where it leads (stat): Missing when nothing
// is there.
bool Inspect(const std::string &path, bool followLink, Info &info, std::string &error) {
    info = Info{};
    struct stat status {};
    if ((followLink ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0) {
        // Nothing there is an answer, not a failure: info stays as it was reset above. A link that
        // leads nowhere is missing to stat but not to lstat.
        if (errno == ENOENT) {
            return true;
        }
        error = SystemMessage(errno);
        return false;
    }
    Fill(status, info);
    return true;
}

}  // namespace

// A link is described itself, as Other, and not the file it leads to.
bool InspectPath(const std::string &path, Info &info, std::string &error) { return Inspect(path, false, info, error); }

bool InspectTarget(const std::string &path, Info &info, std::string &error) { return Inspect(path, true, info, error); }


// Asks the descriptor and not the path, so the answer is about the opened file even if the path
// has been renamed or replaced since. Device and inode, compared with those from InspectPath, tell
// whether the path still names it.
bool InspectOpen(const Handle &handle, Info &info, std::string &error) {
    info = Info{};
    struct stat status {};
    if (fstat(handle.native(), &status) != 0) {
        error = SystemMessage(errno);
        return false;
    }
    Fill(status, info);
    return true;
}

// Follows the last component link by link, since realpath would fail where the final file does not
// exist yet. Links among the folders stay in the result for the system to follow.
bool FollowLinks(const std::string &path, std::string &resolved, std::string &error) {
    std::string current = path;
    // As the system itself does, give up after 40 links.
    for (int links = 0; links <= 40; ++links) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                resolved = current;  // the file a link leads to may not exist yet
                return true;
            }
            error = SystemMessage(errno);
            return false;
        }
        if (!S_ISLNK(status.st_mode)) {
            resolved = current;
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), &target[0], target.size());
        if (length < 0) {
            error = SystemMessage(errno);
            return false;
        }
        // readlink writes no terminating null, so its return value is the only end of the target.
        target.resize(static_cast<size_t>(length));
        // A relative target counts from the link's own folder: "/etc/a" leading to "../b/c"
        // becomes "/etc/../b/c".
        current = !target.empty() && target[0] == '/' ? target : Folder(current) + "/" + target;
    }
    // Reached when 40 links have been followed and the next name is a link again, as in a circle
    // of links.
    error = SystemMessage(ELOOP);
    return false;
}

// realpath needs every component to exist; when it fails, the path comes back unchanged, so the
// result is not sure to be absolute.
std::string CanonicalPath(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string result(real);
    std::free(real);
    return result;
}

OpenResult OpenForReading(const std::string &path, bool create, Handle &handle, std::string &error) {
    // O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_NOFOLLOW refuses a link as the last
    // component, so links have to be resolved beforehand.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    if (create) {
        // O_EXCL makes the test for an existing file and the creation one step: of two processes
        // creating the same file, one gets AlreadyThere.
        flags |= O_CREAT | O_EXCL;
    }
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // Saved at once, because making the message may change errno. The error text is set for
        // Missing and AlreadyThere as well.
        const int code = errno;
        error = SystemMessage(code);
        if (code == ENOENT && !create) {
            return OpenResult::Missing;
        }
        if (code == EEXIST && create) {
            return OpenResult::AlreadyThere;
        }
        return IsPermission(code) ? OpenResult::NotAllowed : OpenResult::Failed;
    }
    handle.Adopt(fd);
    return OpenResult::Opened;
}

// Never waits: a lock held through another open of the file gives Busy, and only an interrupted
// call is tried again. The lock belongs to the open file, so it lasts until that is closed.
LockResult TryLockExclusive(const Handle &handle, std::string &error) {
    for (;;) {
        if (flock(handle.native(), LOCK_EX | LOCK_NB) == 0) {
            return LockResult::Locked;
        }
        if (errno == EWOULDBLOCK) {
            return LockResult::Busy;
        }
        if (errno != EINTR) {
            error = SystemMessage(errno);
            return LockResult::Failed;
        }
    }
}

// Reads from the descriptor's current position, not from the start, so a second call on a regular
// file finds only what follows. After a failure text holds what was read before it.
bool ReadAll(const Handle &handle, std::string &text, std::string &error) {
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(handle.native(), buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            return true;
        } else if (errno != EINTR) {
            error = SystemMessage(errno);
            return false;
        }
    }
}

namespace {

// Returns true for input that is too large as well, so callers must look at tooLarge before using
// text.
bool ReadDescriptorAtMost(int fd, size_t limit, std::string &text, bool &tooLarge, std::string &error) {
    text.clear();
    tooLarge = false;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            // Tested after a whole read is appended, so text may run past limit by up to one
            // buffer. With limit 20000, two full reads give 32768 bytes and set tooLarge; exactly
            // 20000 bytes are accepted.
            if (text.size() > limit) {
                tooLarge = true;
                return true;
            }
        } else if (got == 0) {
            return true;
        } else if (errno != EINTR) {
            error = SystemMessage(errno);
            return false;
        }
    }
}

}  // namespace

bool ReadAtMost(const Handle &handle, size_t limit, std::string &text, bool &tooLarge, std::string &error) {
    return ReadDescriptorAtMost(handle.native(), limit, text, tooLarge, error);
}

bool ReadStandardInputAtMost(size_t limit, std::string &text, bool &tooLarge, std::string &error) {
    return ReadDescriptorAtMost(STDIN_FILENO, limit, text, tooLarge, error);
}

// Writes the complete file under a name of its own, so that Replace can then move it into place in
// one step. With like, the new file takes that file's owner, group and mode; without it, 0644 less
// the umask.
bool WriteNewFile(const std::string &path, const std::string &text, const Info *like, std::string &error) {
    // Clears away a leftover of the same name, on which O_EXCL would fail. A failure here shows up
    // in the open.
    unlink(path.c_str());
    // With like the file starts as 0600, so that nobody else can open it before its owner and mode
    // are set.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, like ? 0600 : 0644);
    if (fd < 0) {
        error = SystemMessage(errno);
        return false;
    }
    int code = 0;
    if (like != nullptr) {
        // The owner first: changing it may clear set-id bits, which the
        // mode then restores. Only root may give a file away; a file of
        // one's own keeps its owner anyway.
        if (fchown(fd, static_cast<uid_t>(like->owner), static_cast<gid_t>(like->group)) != 0 &&
            errno != EPERM) {
            code = errno;
        }
        if (code == 0 && fchmod(fd, static_cast<mode_t>(like->mode)) != 0) {
            code = errno;
        }
    }
    // write may take only part of the text, so the loop goes on from done. The first failure stays
    // in code and skips the remaining steps except the close.
    size_t done = 0;
    while (code == 0 && done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && errno != EINTR) {
            code = errno;
        }
    }
    // The data must be on the disk before the file is renamed over the old one; otherwise a crash
    // could leave the new name with incomplete contents.
    if (code == 0 && fsync(fd) != 0) {
        code = errno;
    }
    // The descriptor is closed whatever happened before, but a close error does not hide an
    // earlier one.
    if (close(fd) != 0 && code == 0) {
        code = errno;
    }
    if (code != 0) {
        unlink(path.c_str());
        error = SystemMessage(code);
        return false;
    }
    return true;
}

// rename swaps the name in one step, so readers find either the old file or the new one. Both
// paths must be on the same file system.
bool Replace(const std::string &from, const std::string &to, std::string &error) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        error = SystemMessage(errno);
        return false;
    }
    return true;
}

// False also when there was nothing to remove.
bool Remove(const std::string &path) { return unlink(path.c_str()) == 0; }

// Creates each missing prefix in turn: "/a//b/" makes "/a" and then "/a/b", the empty parts being
// skipped. An empty directory makes nothing and succeeds.
bool MakeDirectories(const std::string &directory, bool &notAllowed, std::string &error) {
    notAllowed = false;
    std::string path = !directory.empty() && directory[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start <= directory.size()) {
        size_t end = directory.find('/', start);
        if (end == std::string::npos) {
            end = directory.size();
        }
        const std::string part = directory.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        path += part;
        // EEXIST is no failure, since the upper folders usually exist and another process may
        // create one at the same moment.
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            notAllowed = IsPermission(errno);
            error = "cannot create the directory " + path + ": " + SystemMessage(errno);
            return false;
        }
        path += "/";
    }
    return true;
}

// An unreadable or missing directory gives the same empty list as an empty one. The names come in
// the order of readdir, unsorted.
std::vector<std::string> ListDirectory(const std::string &directory) {
    std::vector<std::string> names;
    DIR *folder = opendir(directory.c_str());
    if (folder == nullptr) {
        return names;
    }
    while (const dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(folder);
    return names;
}

// HOME counts only as an absolute path; otherwise the account's entry in the password database
// decides. The reason HOME was passed over begins the message if that fails too.
bool HomeDirectory(std::string &home, std::string &error) {
    const char *variable = std::getenv("HOME");
    if (variable != nullptr && variable[0] == '/') {
        home = variable;
        return true;
    }
    const std::string unusable = variable == nullptr || variable[0] == '\0'
                                     ? std::string("HOME is not set")
                                     : std::string("HOME (") + variable + ") is not an absolute path";
    const uid_t uid = getuid();
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    int code = 0;
    // ERANGE means the entry did not fit. From 16384 the buffer doubles up to six times, to 1 MiB,
    // where the search ends.
    while ((code = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    // getpwuid_r returns 0 with a null result for an unknown uid, so code tells a failed lookup
    // from a missing account.
    if (found == nullptr) {
        error = unusable + (code != 0 ? ", and the password database cannot be read: " + SystemMessage(code)
                                      : ", and the password database has no account of uid " + std::to_string(uid));
        return false;
    }
    if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
        error = unusable + ", and the account " + entry.pw_name + " has no home in the password database";
        return false;
    }
    // pw_dir points into buffer, so the text is copied before the buffer goes.
    home = entry.pw_dir;
    return true;
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

bool ProcessExists(long id) {
    // kill gives zero and negative ids a meaning of their own, process groups or all processes,
    // and a larger id would not survive the cast to pid_t.
    if (id <= 0 || id > INT_MAX) {
        return false;
    }
    // Signal 0 sends nothing and only makes the checks. EPERM means that the process exists but
    // belongs to someone else.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace files
}  // namespace dorvel::common
