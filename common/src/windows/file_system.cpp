// The host side's file operations on Windows: wide Win32 calls on UTF-16
// paths, FlushFileBuffers and MoveFileExW with replace and write-through for
// the atomic replacement, LockFileEx for the lock. The messages of the
// common failures are the C runtime's words, as on POSIX.
//
// Windows replaces no file that is open, so a file's lock cannot be the
// file's own, as POSIX's flock is: it is taken on FILE.lock beside it (made
// when missing, and left there), and replacing FILE closes this process's
// own handle of it first, while the lock stays held. A Handle is a slot of
// the table below: the file's HANDLE, its lock's and its path.
#include "dorvel_common/file_system.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "dorvel_common/wide_text.h"

namespace dorvel::common {
namespace files {
namespace {

// One entry of the table. A used entry may have no file any more, after LetGoOf, and still hold
// its lock, so used, not file, tells whether the slot is taken.
struct OpenFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE lock = INVALID_HANDLE_VALUE;
    std::wstring path;
    bool used = false;
};

// Guards g_files and its entries. It is not recursive, so no function that takes it may be called
// while it is held, and a reference to an entry is good only under it, because Keep may move the
// whole table.
std::mutex g_mutex;
std::vector<OpenFile> g_files;

// Takes the first unused slot, or adds one, and returns its index, which becomes the Handle's
// native number: with 0 and 2 in use it gives 1. Slots are not moved or erased, so an index stays
// right until Close frees it.
int Keep(HANDLE file, const std::wstring &path) {
    std::lock_guard<std::mutex> guard(g_mutex);
    size_t slot = 0;
    while (slot < g_files.size() && g_files[slot].used) {
        ++slot;
    }
    if (slot == g_files.size()) {
        g_files.emplace_back();
    }
    g_files[slot] = OpenFile{file, INVALID_HANDLE_VALUE, path, true};
    return static_cast<int>(slot);
}

// Gives INVALID_HANDLE_VALUE for a Handle that holds nothing and for one whose file LetGoOf has
// closed. The mutex is free again on return, so the file must not be closed or replaced on another
// thread while the result is in use.
HANDLE Native(const Handle &handle) {
    std::lock_guard<std::mutex> guard(g_mutex);
    const auto slot = static_cast<size_t>(handle.native());
    return handle.native() >= 0 && slot < g_files.size() ? g_files[slot].file : INVALID_HANDLE_VALUE;
}

// Compares the spelling without regard to case and does not resolve the paths, so LetGoOf finds a
// handle only if its file was opened under the same spelling.
bool SamePath(const std::wstring &a, const std::wstring &b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Closes this process's own handles of path (not their locks), so that
// the file can be replaced.
void LetGoOf(const std::wstring &path) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (OpenFile &open : g_files) {
        // The slot stays in use with its path and lock, so the process goes on holding the lock
        // during and after the replacement.
        if (open.used && open.file != INVALID_HANDLE_VALUE && SamePath(open.path, path)) {
            CloseHandle(open.file);
            open.file = INVALID_HANDLE_VALUE;
        }
    }
}

// A missing folder or network path, or a name that Windows does not allow, counts as a missing
// file, because none can be there.
bool IsMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH;
}

// A file that another program holds open without sharing counts as not allowed, though Message
// leaves its wording to the system.
bool IsPermission(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_SHARING_VIOLATION;
}

// The codes listed here get the C runtime's words for the matching errno; the others get the
// system's own message.
std::string Message(DWORD code) {
    if (IsMissing(code)) return std::strerror(ENOENT);
    if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT) return std::strerror(EACCES);
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::strerror(EEXIST);
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return std::strerror(ENOSPC);
    return SystemMessage(code);
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Fills info from an open handle.
bool FillFrom(HANDLE file, Info &info, DWORD &code) {
    info = Info{};
    // A device or a pipe has no volume, index or size to ask for, so only its kind is set, and
    // code is left alone.
    switch (GetFileType(file)) {
    case FILE_TYPE_CHAR: info.kind = Kind::CharacterDevice; return true;
    case FILE_TYPE_PIPE: info.kind = Kind::Fifo; return true;
    case FILE_TYPE_DISK: break;
    default: info.kind = Kind::Other; return true;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(file, &data)) {
        code = GetLastError();
        return false;
    }
    // Tested before the directory attribute, because a junction or a link to a directory carries
    // both and would pass for a plain directory.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        info.kind = Kind::Other;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.kind = Kind::Directory;
    } else {
        info.kind = Kind::Regular;
    }
    // Windows has no mode bits, so the read-only attribute stands in for them. Owner and group
    // keep their reset values.
    info.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    info.device = data.dwVolumeSerialNumber;
    // Volume and file index play the part of POSIX's device and inode. The index comes in halves:
    // high 1 and low 5 give 4294967296 + 5 = 4294967301.
    info.inode = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

}  // namespace

// FillFrom reports any pipe as Fifo and any character device as CharacterDevice, hence the broader
// words than on POSIX.
const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::Missing: return "missing";
    case Kind::Regular: return "a regular file";
    case Kind::Directory: return "a directory";
    case Kind::Fifo: return "a pipe";
    case Kind::CharacterDevice: return "a device";
    case Kind::BlockDevice: return "a block device";
    case Kind::Socket: return "a socket";
    case Kind::Other: break;
    }
    return "not a regular file";
}

// Frees the slot as well as its handles. native_ becomes -1, so that a second call cannot close a
// slot that Keep has given to another Handle.
void Handle::Close() {
    if (native_ < 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    OpenFile &open = g_files[static_cast<size_t>(native_)];
    if (open.file != INVALID_HANDLE_VALUE) {
        CloseHandle(open.file);
    }
    if (open.lock != INVALID_HANDLE_VALUE) {
        CloseHandle(open.lock);  // and with it the lock
    }
    // Clears used, which lets Keep hand out the slot again.
    open = OpenFile{};
    native_ = -1;
}

// Frees the old slot first. Close takes g_mutex, so Adopt must be called without it; Keep has let
// go of it by the time its result is passed here.
void Handle::Adopt(int native) {
    Close();
    native_ = native;
}

bool InspectPath(const std::string &path, Info &info, std::string &error) {
    info = Info{};
    // No access but the attributes, every sharing mode, a link itself
    // rather than what it names, a directory too.
    const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Nothing there is a successful answer, with info as it was reset above.
        if (IsMissing(code)) {
            return true;
        }
        error = Message(code);
        return false;
    }
    DWORD code = 0;
    const bool filled = FillFrom(file, info, code);
    // FillFrom has already stored its error in code, so CloseHandle cannot overwrite it.
    CloseHandle(file);
    if (!filled) {
        error = Message(code);
    }
    return filled;
}

bool InspectTarget(const std::string &path, Info &info, std::string &error) {
    info = Info{};
    // As InspectPath, but through links (CreateFileW follows them).
    const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A link whose target is gone ends here too and counts as missing.
        if (IsMissing(code)) {
            return true;
        }
        error = Message(code);
        return false;
    }
    DWORD code = 0;
    const bool filled = FillFrom(file, info, code);
    CloseHandle(file);
    if (!filled) {
        error = Message(code);
    }
    return filled;
}

// Asks the open file and not its path, so a file that has taken the path since does not change the
// answer.
bool InspectOpen(const Handle &handle, Info &info, std::string &error) {
    DWORD code = 0;
    if (!FillFrom(Native(handle), info, code)) {
        error = Message(code);
        return false;
    }
    return true;
}

bool FollowLinks(const std::string &path, std::string &resolved, std::string &error) {
    (void)error;
    resolved = path;  // the programs make no links; a link is taken as the file it is
    return true;
}

// Makes the path absolute from its text and the current directory, without looking at the disk, so
// the file need not exist and links stay unresolved. A path that cannot be converted comes back as
// it was.
std::string CanonicalPath(const std::string &path) {
    const std::wstring wide = Widen(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    // The first call counts the terminating null and the second does not: "C:\a\..\b" gives size 5
    // and length 4. A length of size or more means that the full path has grown between the calls,
    // as when the current directory changes.
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    return Narrow(full);
}

// With create the file must be new, which CREATE_NEW checks and does in one step; without it the
// file must exist. The error text is set for Missing and AlreadyThere too.
OpenResult OpenForReading(const std::string &path, bool create, Handle &handle, std::string &error) {
    // Shared for deletion, so that the file can be replaced while it is
    // open and locked, as a POSIX rename replaces it.
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    create ? CREATE_NEW : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = Message(code);
        if (IsMissing(code) && !create) {
            return OpenResult::Missing;
        }
        if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && create) {
            return OpenResult::AlreadyThere;
        }
        return IsPermission(code) ? OpenResult::NotAllowed : OpenResult::Failed;
    }
    // Keep takes the new slot before Adopt frees the old one, so the two always differ.
    handle.Adopt(Keep(file, Widen(path)));
    return OpenResult::Opened;
}

// Never waits. The handle must be open, since its number is used as an index unchecked. The lock
// lasts until Close and does not depend on the file staying open.
LockResult TryLockExclusive(const Handle &handle, std::string &error) {
    std::wstring path;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        const OpenFile &open = g_files[static_cast<size_t>(handle.native())];
        // Asking again must stop here: locks belong to handles, so a second one on the lock file
        // would collide with our own and report Busy.
        if (open.lock != INVALID_HANDLE_VALUE) {
            return LockResult::Locked;
        }
        // Copied, so that the mutex need not be held while the lock file is opened and locked.
        path = open.path + L".lock";
    }
    const HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        // The lock file is named because the trouble may lie with it alone, for example in a
        // folder where nothing may be created.
        error = Message(GetLastError()) + " (" + Narrow(path) + ")";
        return LockResult::Failed;
    }
    OVERLAPPED where{};
    // The range starts at offset 0 and has the greatest length. Windows lets a lock reach past the
    // end of a file, so an empty lock file serves as well.
    if (!LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &where)) {
        const DWORD code = GetLastError();
        CloseHandle(lock);
        // These two codes say that someone else holds the lock; any other is a real failure.
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            return LockResult::Busy;
        }
        error = Message(code);
        return LockResult::Failed;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    // Looked up again and not through the earlier reference, since the table may have moved while
    // the mutex was free.
    g_files[static_cast<size_t>(handle.native())].lock = lock;
    return LockResult::Locked;
}

namespace {

// Reads file to its end (a closed pipe is its end), at most limit bytes
// and one more.
bool ReadHandleAtMost(HANDLE file, size_t limit, std::string &text, bool &tooLarge, std::string &error) {
    text.clear();
    tooLarge = false;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD code = GetLastError();
            // When the writer of a pipe closes its end, ReadFile fails with ERROR_BROKEN_PIPE; for
            // the reader this is the normal end of the input.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
                return true;
            }
            error = Message(code);
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, got);
        // Tested after the whole read is appended, so text may hold up to one buffer more than
        // limit when tooLarge is set. Input of exactly limit bytes passes.
        if (text.size() > limit) {
            tooLarge = true;
            return true;
        }
    }
}

}  // namespace

bool ReadAll(const Handle &handle, std::string &text, std::string &error) {
    bool tooLarge = false;
    // No string can grow past this limit, so tooLarge stays false and need not be passed on.
    return ReadHandleAtMost(Native(handle), static_cast<size_t>(-1) - 1, text, tooLarge, error);
}

bool ReadAtMost(const Handle &handle, size_t limit, std::string &text, bool &tooLarge, std::string &error) {
    return ReadHandleAtMost(Native(handle), limit, text, tooLarge, error);
}

bool ReadStandardInputAtMost(size_t limit, std::string &text, bool &tooLarge, std::string &error) {
    // The standard handle belongs to the process and is only borrowed, so it gets no slot and is
    // not closed.
    return ReadHandleAtMost(GetStdHandle(STD_INPUT_HANDLE), limit, text, tooLarge, error);
}

bool WriteNewFile(const std::string &path, const std::string &text, const Info *like, std::string &error) {
    (void)like;  // a new file takes its folder's permissions
    const std::wstring wide = Widen(path);
    // Removes a leftover, on which CREATE_NEW would fail. The result is not needed, because a file
    // that could not be deleted makes the creation fail.
    DeleteFileW(wide.c_str());
    // Sharing mode 0 keeps every other program from opening the file while it is incomplete.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Message(GetLastError());
        return false;
    }
    DWORD code = 0;
    size_t done = 0;
    while (code == 0 && done < text.size()) {
        DWORD put = 0;
        const size_t left = text.size() - done;
        // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 1 MiB: 2.5 MiB
        // makes three calls, of 1, 1 and 0.5 MiB.
        const DWORD chunk = left > 1U << 20 ? 1U << 20 : static_cast<DWORD>(left);
        if (!WriteFile(file, text.data() + done, chunk, &put, nullptr)) {
            code = GetLastError();
        } else {
            done += put;
        }
    }
    // The contents must reach the disk before Replace gives them the final name, or a crash could
    // leave that name with incomplete data.
    if (code == 0 && !FlushFileBuffers(file)) {
        code = GetLastError();
    }
    // Closed before the deletion below, which would fail while this unshared handle is open. An
    // earlier error is kept.
    if (!CloseHandle(file) && code == 0) {
        code = GetLastError();
    }
    if (code != 0) {
        DeleteFileW(wide.c_str());
        error = Message(code);
        return false;
    }
    return true;
}

// Moves from over to. The process's own handles of the target are closed beforehand and stay
// closed even if the move fails, so the file must be opened again before it is read. Without the
// flag that allows copying, both paths must be on one volume.
bool Replace(const std::string &from, const std::string &to, std::string &error) {
    const std::wstring target = Widen(to);
    LetGoOf(target);
    if (!MoveFileExW(Widen(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Message(GetLastError());
        return false;
    }
    return true;
}

bool Remove(const std::string &path) { return DeleteFileW(Widen(path).c_str()) != 0; }

bool MakeDirectories(const std::string &directory, bool &notAllowed, std::string &error) {
    notAllowed = false;
    const std::wstring wide = Widen(directory);
    // Past the root: a drive ("C:\"), a share ("\\server\share\") or
    // "\\?\" with what follows it.
    size_t start = 0;
    // For "C:\a\b" start becomes 2 and, past the separator, 3, so "C:\a" is the first folder to be
    // made.
    if (wide.size() >= 2 && wide[1] == L':') {
        start = 2;
    } else if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) {
        size_t parts = 0;
        // Skips two names with their separators: in "\\server\share\x" start ends at 15, on the x,
        // and in "\\?\C:\a" at 7, on the a. These roots cannot be created, and trying would fail.
        start = 2;
        while (start < wide.size() && parts < 2) {
            if (IsSeparator(wide[start])) {
                ++parts;
            }
            ++start;
        }
    }
    while (start < wide.size() && IsSeparator(wide[start])) {
        ++start;
    }
    while (start <= wide.size()) {
        size_t end = start;
        while (end < wide.size() && !IsSeparator(wide[end])) {
            ++end;
        }
        if (end > start) {
            // Cut from the very beginning, so that each step keeps the drive or share in front.
            const std::wstring path = wide.substr(0, end);
            if (!CreateDirectoryW(path.c_str(), nullptr)) {
                // Saved before GetFileAttributesW, which may set the last error anew.
                const DWORD code = GetLastError();
                const DWORD attributes = GetFileAttributesW(path.c_str());
                // An existing folder is fine, and so is one whose attributes cannot be read. A
                // file of that name is not, as no folder can be made there or below it.
                if (code != ERROR_ALREADY_EXISTS ||
                    (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
                    notAllowed = IsPermission(code);
                    error = "cannot create the directory " + Narrow(path) + ": " +
                            Message(code == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : code);
                    return false;
                }
            }
        }
        // Steps over the separator; after the last part start passes the end and the loop stops. A
        // doubled separator gives an empty part, which is skipped above.
        start = end + 1;
    }
    return true;
}

// A directory that cannot be searched gives an empty list, like one without files.
std::vector<std::string> ListDirectory(const std::string &directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(Widen(directory + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileW has already filled in the first entry, so it is used before the next is asked
    // for.
    do {
        const std::string name = Narrow(entry.cFileName, wcslen(entry.cFileName));
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

// An empty USERPROFILE is treated like a missing one, as Environment returns empty text for both.
// On failure home is left empty.
bool HomeDirectory(std::string &home, std::string &error) {
    home = Environment(L"USERPROFILE");
    if (home.empty()) {
        error = "USERPROFILE is not set";
        return false;
    }
    return true;
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool ProcessExists(long id) {
    if (id <= 0) {
        return false;
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        // Being refused access proves that the process exists; other errors are taken to mean that
        // it does not.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD status = 0;
    // A process that has ended can still be opened while someone holds a handle of it, so opening
    // it is not proof enough and its exit status is asked for too.
    const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

}  // namespace files
}  // namespace dorvel::common
