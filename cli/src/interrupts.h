// The signals that end dorvel (interrupt, terminate, hang-up): held while a
// library call runs, so that no call is cut short and a printer is never
// left between mode-enter and mode-exit.
//
// The first signal is held: HeldSignal() tells it, and the program makes no
// further library call once the current one has returned. While a write is
// in progress (WriteInProgress), the first signal says once on stderr that
// the write is being finished. A second signal while one is held ends the
// program at once, warning that a printer may be left in its setting mode
// when a write was in progress; with --json it first writes the document
// armed for it (ArmSecondSignalDocuments), so that that exit too has one.
//
// Portable header; the POSIX implementation is posix/interrupts.cpp.
#ifndef DORVEL_CLI_INTERRUPTS_H
#define DORVEL_CLI_INTERRUPTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace dorvel_cli {

// The signals held, in this order wherever one thing is given per signal.
constexpr size_t kHeldSignals = 3;  // SIGINT, SIGTERM, SIGHUP
int HeldSignalNumber(size_t index);

// Installs the handlers (and makes a write to a closed pipe an error rather
// than a signal). quiet: no notice that a write is being finished.
void InstallInterruptHandlers(bool quiet);

// 0 while no signal arrived; else the number of the first one.
int HeldSignal();

// "SIGINT", "SIGTERM", "SIGHUP".
const char *SignalName(int signal);

// The exit status of a program ended by signal (128 + its number).
int InterruptedExitStatus(int signal);

// A piece of the document a second signal writes: its text, written always,
// or only while a write is in progress (of printer, or of any printer when
// printer is -1), or only while none is.
struct SecondSignalPiece {
    enum class When { Always, Writing, NotWriting };
    When when = When::Always;
    int printer = -1;
    std::string text;
};
using SecondSignalDocument = std::vector<SecondSignalPiece>;

// Arms the documents a second signal writes on stdout before the program
// ends: documents[i] for HeldSignalNumber(i), made before any printer runs,
// since the handler may do no more than choose pieces and write() them.
// printers: how many printers a WriteInProgress may name. Arm once.
void ArmSecondSignalDocuments(std::vector<SecondSignalDocument> documents, size_t printers);

// From here on a second signal writes no document: the program writes its
// own.
void DisarmSecondSignalDocuments();

// Marks a write to printer (its index in the run) as in progress for as
// long as it lives.
class WriteInProgress {
public:
    explicit WriteInProgress(size_t printer);
    ~WriteInProgress();
    WriteInProgress(const WriteInProgress &) = delete;
    WriteInProgress &operator=(const WriteInProgress &) = delete;

private:
    size_t printer_;
};

}  // namespace dorvel_cli

#endif
