// Reading a small text file that the user names (the configuration file, a
// profile): only a regular file, links followed, at most a given size, and
// never a FIFO or a device opened, so that reading cannot block or act on a
// line. Each caller words the outcome in its own messages.
#ifndef DORVEL_CLI_TEXT_FILE_H
#define DORVEL_CLI_TEXT_FILE_H

#include <cstddef>
#include <string>

#include "dorvel_common/file_system.h"

namespace dorvel_cli {

namespace files = dorvel::common::files;

struct TextFile {
    enum class Outcome {
        Read,        // text holds the whole file
        Missing,     // nothing there (a link to nothing included)
        Pipe,        // a pipe or socket with no name of its own: what /dev/stdin or /dev/fd/N leads to
        NotRegular,  // kind says what is there instead
        TooLarge,    // more than the bound
        Failed,      // problem holds the system's message
    };
    Outcome outcome = Outcome::Failed;
    files::Kind kind = files::Kind::Missing;
    std::string text;
    std::string problem;
};

// Reads the file at path, at most maxBytes of it. What path leads to is
// looked at before it is opened (without blocking), then what was opened
// is looked at again, so that a file swapped in between is not read.
TextFile ReadTextFile(const std::string &path, size_t maxBytes);

// "a directory", "a FIFO", ...; "not a regular file" when there is no
// better name.
const char *NotRegularName(files::Kind kind);

}  // namespace dorvel_cli

#endif
