/*
 * Keeps the simulator's buzzer values in a text file between runs. Load follows links to the
 * target, repeats TryOpen and an exclusive lock until the locked file is also the one at that path
 * or the time runs out, then passes the text to ParseSimState. Save writes the text of
 * FormatSimState to a temporary file and moves it over the target, with handle_ still open if Load
 * locked a file. Load must come before Save, because it sets path_ and target_ and, where a file
 * could be opened, handle_ and info_.
 */
#include "state_file.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace dorvel::port {
namespace {

using Clock = std::chrono::steady_clock;

// With eight settings counted from here, FormatSimState writes 119 + 0 to 119 + 7, that is 119 to
// 126.
constexpr unsigned kFirstBuzzerSetting = 119;
constexpr unsigned kBuzzerSettings = 8;

// The part before the last separator: "a/b" gives "a", "/b" keeps the root as "/", and a bare "b"
// gives "." so that the result is never empty for such a name.
std::string Folder(const std::string &path) {
    const size_t slash = files::LastSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
    const size_t slash = files::LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether name is prefix followed by a process number, which it stores.
bool TemporaryOf(const std::string &name, const std::string &prefix, long &process) {
    // One to ten characters must follow the prefix. For the prefix "sim-state.tmp.", the name
    // "sim-state.tmp.42" passes and stores 42, while "sim-state.tmp." and "sim-state.tmp.4x" are
    // refused.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    long number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        number = number * 10 + (name[i] - '0');
    }
    process = number;
    return true;
}

}  // namespace

// Applies the lines to model as it goes, so the values of lines before a damaged one are already
// set when this returns false. An empty text has no lines and leaves model untouched.
bool ParseSimState(const std::string &text, const std::string &path, dorvel::sim::PrinterModel &model,
                   std::string &error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        long setting = 0;
        long value = 0;
        std::string rest;
        // No number at the start is fine for a line that is blank once its comment is cut; other
        // text, such as "abc", falls through to the error below.
        if (!(fields >> setting)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                // The read into rest must fail, which refuses a third field: "119 5" is taken,
                // "119 5 7" is damaged. The ranges are checked on the long values because the
                // casts below would silently wrap, turning setting 256 into 0.
                continue;  // blank line
            }
        } else if (fields >> value && !(fields >> rest) && setting >= 0 && setting <= 255 && value >= 0 &&
                   value <= 65535) {
            model.SetValue(static_cast<uint8_t>(setting), static_cast<uint16_t>(value));
            continue;
        }
        error = "the simulator's state file " + path + " is damaged at line " + std::to_string(number) +
                " (expected \"SETTING VALUE\", setting 0..255, value 0..65535)";
        return false;
    }
    return true;
}

// The heading starts with '#', so ParseSimState reads it back as a blank line.
std::string FormatSimState(const dorvel::sim::PrinterModel &model) {
    std::string text = "# dorvel built-in simulator: buzzer values, one \"setting value\" pair per line\n";
    for (unsigned i = 0; i < kBuzzerSettings; ++i) {
        const auto setting = static_cast<uint8_t>(kFirstBuzzerSetting + i);
        text += std::to_string(setting) + " " + std::to_string(model.Value(setting)) + "\n";
    }
    return text;
}

// One try at opening the target, without locking it. Again means the path changed between two
// steps and a new try may succeed. Done has two forms: an open handle_ with info_ filled, or a
// closed handle_ where creating the file is not permitted, which Load tells apart with IsOpen.
SimStateFile::Attempt SimStateFile::TryOpen(std::string &error) {
    const std::string named = target_ == path_ ? path_ : path_ + " (a link to " + target_ + ")";
    files::Info seen;
    std::string problem;
    if (!files::InspectPath(target_, seen, problem)) {
        error = "cannot read the simulator's state file " + named + ": " + problem;
        return Attempt::Failed;
    }
    if (seen.kind == files::Kind::Missing) {
        // Made now, empty, so that there is a file to lock.
        bool notAllowed = false;
        const std::string folder = Folder(target_);
        // Starts as NotAllowed so that a folder that may not be made ends in the same case of the
        // switch as a file that may not be made.
        files::OpenResult opened = files::OpenResult::NotAllowed;
        if (files::MakeDirectories(folder, notAllowed, problem)) {
            opened = files::OpenForReading(target_, true, handle_, problem);
        } else if (!notAllowed) {
            error = "cannot create the simulator's state file " + named + ": " + problem;
            return Attempt::Failed;
        }
        switch (opened) {
        case files::OpenResult::Opened:
            created_ = true;
            break;
        case files::OpenResult::AlreadyThere:
            return Attempt::Again;  // another run made it first
        case files::OpenResult::NotAllowed:
            // Nothing can be written here, so nothing can be lost either:
            // the factory values, unlocked; a save reports the failure.
            return Attempt::Done;
        case files::OpenResult::Missing:
        case files::OpenResult::Failed:
            error = "cannot create the simulator's state file " + named + ": " + problem;
            return Attempt::Failed;
        }
    } else if (seen.kind != files::Kind::Regular) {
        error = "the simulator's state file " + named + " is " + files::KindName(seen.kind) +
                ", not a regular file";
        return Attempt::Failed;
    } else {
        switch (files::OpenForReading(target_, false, handle_, problem)) {
        case files::OpenResult::Opened:
            break;
        case files::OpenResult::Missing:
        case files::OpenResult::AlreadyThere:
            return Attempt::Again;  // replaced or removed meanwhile
        case files::OpenResult::NotAllowed:
        case files::OpenResult::Failed:
            error = "cannot read the simulator's state file " + named + ": " + problem;
            return Attempt::Failed;
        }
    }
    // Asks the open handle, not the path, since the path may lead to another file by now. Load
    // compares this info_ with the path once it has the lock.
    if (!files::InspectOpen(handle_, info_, problem)) {
        error = "cannot read the simulator's state file " + named + ": " + problem;
        return Attempt::Failed;
    }
    // The kind is checked a second time because the file may have been swapped between the look at
    // the path and the opening.
    if (info_.kind != files::Kind::Regular) {
        error = "the simulator's state file " + named + " is " + files::KindName(info_.kind) +
                ", not a regular file";
        return Attempt::Failed;
    }
    return Attempt::Done;
}

bool SimStateFile::Load(const std::string &path, int timeoutMs, dorvel::sim::PrinterModel &model,
                        std::string &error) {
    // Must run before path_ and target_ change: Close uses target_ to find an empty file left by
    // an earlier Load.
    Close();
    path_ = path;
    std::string problem;
    if (!files::FollowLinks(path, target_, problem)) {
        error = "cannot read the simulator's state file " + path + ": " + problem;
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const Attempt attempt = TryOpen(error);
        if (attempt == Attempt::Failed) {
            Close();
            return false;
        }
        if (attempt == Attempt::Done && !handle_.IsOpen()) {
            return true;  // nowhere to write: factory values
        }
        if (attempt == Attempt::Done) {
            const files::LockResult lock = files::TryLockExclusive(handle_, problem);
            if (lock == files::LockResult::Failed) {
                error = "cannot lock the simulator's state file " + target_ + ": " + problem;
                Close();
                return false;
            }
            if (lock == files::LockResult::Locked) {
                // The file may have been replaced (or removed) by the run
                // that held the lock: then it is the new one to lock.
                files::Info now;
                if (files::InspectPath(target_, now, problem) && now.kind == files::Kind::Regular &&
                    files::SameFile(now, info_)) {
                    break;
                }
                // Tries again at once, without the pause or the deadline check, since the lock was
                // free and just the file was outdated.
                Close();
                continue;
            }
            if (created_) {
                // Another run opened the file we made, and holds it: it is
                // that run's now.
                created_ = false;
            }
            // Closed before the pause so that the next try opens whatever file is at the path by
            // then.
            handle_.Close();
        }
        // Checked after a try, so a timeout of 0 still gets one attempt at the lock.
        if (Clock::now() >= deadline) {
            error = "state file busy: another port holds the simulator's state file " + path + " (waited " +
                    std::to_string(timeoutMs) + " ms)";
            Close();
            return false;
        }
        // The pauses grow 1, 2, 4, 8, 16, then 20 ms, and are cut to the time left. The cast drops
        // fractions, so 0.4 ms left becomes 0, and the added millisecond makes it a real sleep
        // that reaches the deadline.
        std::this_thread::sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        deadline - Clock::now()) + std::chrono::milliseconds(1)));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    std::string text;
    if (!files::ReadAll(handle_, text, problem)) {
        error = "cannot read the simulator's state file " + path + ": " + problem;
        Close();
        return false;
    }
    if (!ParseSimState(text, path, model, error)) {
        Close();
        return false;
    }
    return true;
}

// A temporary file counts as stale when the process number in its name is no longer running. This
// process's own number is passed over.
void SimStateFile::RemoveStaleTemporaries() const {
    const std::string prefix = BaseName(target_) + ".tmp.";
    const std::string folder = Folder(target_);
    for (const std::string &name : files::ListDirectory(folder)) {
        long process = 0;
        if (TemporaryOf(name, prefix, process) && process != files::CurrentProcessId() &&
            !files::ProcessExists(process)) {
            files::Remove(folder + "/" + name);
        }
    }
}

bool SimStateFile::Save(const dorvel::sim::PrinterModel &model, std::string &error) {
    std::string problem;
    if (handle_.IsOpen()) {
        RemoveStaleTemporaries();
    } else {
        // Unlocked: the folder or the file could not be made at the load.
        bool notAllowed = false;
        if (!files::MakeDirectories(Folder(target_), notAllowed, problem)) {
            error = "cannot write the simulator's state file " + path_ + ": " + problem;
            return false;
        }
    }
    const std::string temporary = target_ + ".tmp." + std::to_string(files::CurrentProcessId());
    // info_ describes the existing file just when Load left handle_ open; otherwise there is no
    // file to take after, and null is passed.
    if (!files::WriteNewFile(temporary, FormatSimState(model), handle_.IsOpen() ? &info_ : nullptr, problem)) {
        error = "cannot write the simulator's state file " + path_ + " (through " + temporary + "): " + problem;
        return false;
    }
    if (!files::Replace(temporary, target_, problem)) {
        files::Remove(temporary);
        error = "cannot write the simulator's state file " + path_ + ": " + problem;
        return false;
    }
    // The file now holds saved values, so Close must not treat it as the empty one to remove.
    created_ = false;
    return true;
}

void SimStateFile::Close() {
    // Removal comes before handle_ is closed, so a lock held here still covers it. The SameFile
    // check spares a file that another run has put at the path meanwhile.
    if (created_ && handle_.IsOpen()) {
        files::Info now;
        std::string ignored;
        if (files::InspectPath(target_, now, ignored) && files::SameFile(now, info_)) {
            files::Remove(target_);
        }
    }
    created_ = false;
    handle_.Close();
}

}  // namespace dorvel::port
