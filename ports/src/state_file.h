// The built-in simulator's state file and its rules.
//
// Text, one "SETTING VALUE" pair of decimal numbers per line for the eight
// buzzer settings 119 to 126; '#' starts a comment. A missing file is a
// printer with its factory values.
//
// - Runs that share the file never lose a value: the file is locked (flock)
//   from before it is read until after it is written, and a run that cannot
//   have the lock within its timeout fails ("state file busy"). While a run
//   holds the lock of a file that did not exist, the file exists, empty
//   (the factory values); it is removed again when nothing was written.
// - Only a regular file is a state file: a link is followed (the file it
//   leads to is written, the link stays); a directory, FIFO, device or
//   socket is refused without being read or waited on.
// - The file is replaced whole: written to NAME.tmp.PID beside it, flushed,
//   then renamed over it, only when a value changed; it keeps its mode (and
//   owner), a new one gets 0644 less the umask. The temporary file is
//   removed whenever the save fails; those of runs that were killed (whose
//   process is gone) are removed by the next save.
// - A file that cannot be read, or that holds anything but such lines, is
//   an error, never the factory values.
#ifndef DORVEL_PORT_STATE_FILE_H
#define DORVEL_PORT_STATE_FILE_H

#include <string>

#include "dorvel_sim/printer_model.h"
#include "dorvel_common/file_system.h"

namespace dorvel::port {

namespace files = dorvel::common::files;

// Reads the lines of a state file into model. Returns false with a message
// naming path and the line when the text is damaged.
bool ParseSimState(const std::string &text, const std::string &path, dorvel::sim::PrinterModel &model,
                   std::string &error);
// The text of a state file holding model's buzzer values.
std::string FormatSimState(const dorvel::sim::PrinterModel &model);

class SimStateFile {
public:
    SimStateFile() = default;
    ~SimStateFile() { Close(); }
    SimStateFile(const SimStateFile &) = delete;
    SimStateFile &operator=(const SimStateFile &) = delete;

    // Locks path (waiting up to timeoutMs for another run to let go) and
    // reads it into model. Returns false with a message naming the path.
    bool Load(const std::string &path, int timeoutMs, dorvel::sim::PrinterModel &model, std::string &error);
    // Writes model's buzzer values in place of the file, still under the
    // lock. Returns false with a message; the file is then as it was.
    bool Save(const dorvel::sim::PrinterModel &model, std::string &error);
    // Lets go of the lock, removing the file again if this run made it and
    // wrote nothing.
    void Close();

private:
    enum class Attempt { Done, Again, Failed };
    Attempt TryOpen(std::string &error);
    void RemoveStaleTemporaries() const;

    std::string path_;    // as given
    std::string target_;  // the file the links lead to
    files::Handle handle_;
    files::Info info_;     // of the locked file
    bool created_ = false; // this run made the (empty) file
};

}  // namespace dorvel::port

#endif
