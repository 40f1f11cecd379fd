// The file operations of the host side (the simulator's state file in the
// port library; dorvel's configuration file and profiles), behind one thin
// layer so that each platform implements them in a file of its own
// (src/posix/file_system.cpp). Every function reports failure with the
// system's message in error.
#ifndef DORVEL_COMMON_FILE_SYSTEM_H
#define DORVEL_COMMON_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvel::common {
namespace files {

enum class Kind { Missing, Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// "a directory", "a FIFO", ... for messages.
const char *KindName(Kind kind);

struct Info {
    Kind kind = Kind::Missing;
    uint32_t mode = 0;  // permission bits
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;  // bytes
};

// Where the last folder separator of path is ('/', and on Windows '\\'
// too), or npos.
inline size_t LastSeparator(const std::string &path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.rfind('/');
#endif
}

inline bool SameFile(const Info &a, const Info &b) { return a.device == b.device && a.inode == b.inode; }

// An open file; closing it (the destructor) also drops its lock.
class Handle {
public:
    Handle() = default;
    ~Handle() { Close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool IsOpen() const { return native_ >= 0; }
    void Close();
    // For the platform file only.
    void Adopt(int native);
    int native() const { return native_; }

private:
    int native_ = -1;
};

// What a path names, without following a link in its last part (Missing
// when nothing is there). Returns false when it cannot be told.
bool InspectPath(const std::string &path, Info &info, std::string &error);
bool InspectOpen(const Handle &handle, Info &info, std::string &error);
// What path leads to as the system follows its links, which is also where
// a link of /proc to an open pipe or socket leads (/dev/stdin, /dev/fd/N:
// their text, "pipe:[4026]", names no path). Missing when nothing is there.
bool InspectTarget(const std::string &path, Info &info, std::string &error);

// The path with the links of its last part followed, one after the other
// (a relative link is read from the link's folder), up to the file they
// lead to, which need not exist yet.
bool FollowLinks(const std::string &path, std::string &resolved, std::string &error);

// The absolute path without links, or path itself when it cannot be had.
std::string CanonicalPath(const std::string &path);

// NotAllowed: permission denied or a read-only file system.
enum class OpenResult { Opened, Missing, AlreadyThere, NotAllowed, Failed };
// Opens path for reading without blocking, so that a FIFO or a device
// cannot hang the program; with create, makes it when missing (and only
// then: AlreadyThere when something is there), mode 0644 less the umask.
// Never follows a link in the last part of the path.
OpenResult OpenForReading(const std::string &path, bool create, Handle &handle, std::string &error);

enum class LockResult { Locked, Busy, Failed };
// Takes the exclusive lock of the open file at once or reports it Busy. The
// lock lasts until the handle is closed or the process ends.
LockResult TryLockExclusive(const Handle &handle, std::string &error);

bool ReadAll(const Handle &handle, std::string &text, std::string &error);
// Reads the open file, or standard input, to its end but at most limit
// bytes: tooLarge when there is more (text then holds what was read).
bool ReadAtMost(const Handle &handle, size_t limit, std::string &text, bool &tooLarge, std::string &error);
bool ReadStandardInputAtMost(size_t limit, std::string &text, bool &tooLarge, std::string &error);

// Writes text to a new file at path (removing one left there first) and
// flushes it to the disk. With like, the new file gets like's permission
// bits (and, where allowed, its owner); else 0644 less the umask. On
// failure nothing is left at path.
bool WriteNewFile(const std::string &path, const std::string &text, const Info *like, std::string &error);

// Moves from over to in one step (readers see the old file or the new one).
bool Replace(const std::string &from, const std::string &to, std::string &error);
bool Remove(const std::string &path);
// Makes directory and its missing parents; notAllowed tells a failure for
// want of permission (or on a read-only file system).
bool MakeDirectories(const std::string &directory, bool &notAllowed, std::string &error);
// The names in directory (without "." and ".."); empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string &directory);

// The user's home folder: HOME when it is an absolute path, else the
// account's home in the password database, so that a program started
// without HOME (cron, a systemd unit, env -i) still has one. Returns false
// with error saying why neither gives one.
bool HomeDirectory(std::string &home, std::string &error);

long CurrentProcessId();
bool ProcessExists(long id);

}  // namespace files
}  // namespace dorvel::common

#endif
