// The program's edges with the system's text: on Windows the command line
// is read again as UTF-16 and handed on in UTF-8, and the console shows
// UTF-8 (and the progress line's terminal controls); on POSIX both are
// UTF-8 (or the locale's) already and nothing changes.
//
// Portable header; one implementation per platform (posix/console.cpp,
// windows/console.cpp).
#ifndef DORVEL_CLI_CONSOLE_H
#define DORVEL_CLI_CONSOLE_H

namespace dorvel_cli {

// Called first in main, with main's own arguments, which it may replace
// with arguments that live until the program ends.
void PrepareConsole(int &argc, char **&argv);

}  // namespace dorvel_cli

#endif
