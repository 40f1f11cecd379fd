/*
 * Reads a small regular file whole, or says why not. ReadTextFile resolves the links, inspects the
 * result, opens it, inspects the open handle and only then reads; a step that fails ends the call
 * with an outcome for the caller to word.
 */
#include "text_file.h"

namespace dorvel_cli {
namespace {

TextFile Failed(const std::string &problem) {
    TextFile file;
    file.problem = problem;
    return file;
}

TextFile Ended(TextFile::Outcome outcome, files::Kind kind = files::Kind::Missing) {
    TextFile file;
    file.outcome = outcome;
    file.kind = kind;
    return file;
}

}  // namespace

TextFile ReadTextFile(const std::string &path, size_t maxBytes) {
    // A C string ends at its first NUL, so "a\0b" would open "a".
    if (path.find('\0') != std::string::npos) {
        return Failed("a NUL byte in its name: the system would read another file");
    }
    std::string resolved;
    files::Info named;
    std::string problem;
    if (!files::FollowLinks(path, resolved, problem) || !files::InspectPath(resolved, named, problem)) {
        return Failed(problem);
    }
    if (named.kind == files::Kind::Missing) {
        // The links of /dev/stdin and of a shell's <(...) end in a text
        // such as "pipe:[4026]" that no path follows, but the system does.
        files::Info target;
        // Asks about the original path, not the resolved one, because only the system can follow
        // such a link.
        if (files::InspectTarget(path, target, problem) &&
            (target.kind == files::Kind::Fifo || target.kind == files::Kind::Socket)) {
            return Ended(TextFile::Outcome::Pipe, target.kind);
        }
        return Ended(TextFile::Outcome::Missing);
    }
    if (named.kind != files::Kind::Regular) {
        return Ended(TextFile::Outcome::NotRegular, named.kind);
    }
    files::Handle handle;
    switch (files::OpenForReading(resolved, false, handle, problem)) {
    case files::OpenResult::Opened:
        break;
    case files::OpenResult::Missing:
        return Ended(TextFile::Outcome::Missing);
    default:
        return Failed(problem);
    }
    files::Info opened;
    if (!files::InspectOpen(handle, opened, problem)) {
        return Failed(problem);
    }
    // The handle is inspected too, since the path may have come to lead elsewhere after the first
    // look.
    if (opened.kind != files::Kind::Regular) {
        return Ended(TextFile::Outcome::NotRegular, opened.kind);
    }
    if (!files::SameFile(opened, named)) {
        return Failed("it was replaced while it was opened; try again");
    }
    // Refuses by size before reading; ReadAtMost applies the bound again, as the file may grow
    // meanwhile.
    if (opened.size > maxBytes) {
        return Ended(TextFile::Outcome::TooLarge);
    }
    TextFile file;
    bool tooLarge = false;
    if (!files::ReadAtMost(handle, maxBytes, file.text, tooLarge, file.problem)) {
        // outcome is still Failed here, its default, and problem was filled in by the read.
        return file;
    }
    file.outcome = tooLarge ? TextFile::Outcome::TooLarge : TextFile::Outcome::Read;
    return file;
}

const char *NotRegularName(files::Kind kind) {
    return kind == files::Kind::Regular || kind == files::Kind::Missing ? "not a regular file" : files::KindName(kind);
}

}  // namespace dorvel_cli
