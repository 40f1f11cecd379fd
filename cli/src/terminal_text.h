// Text from outside (a file, the environment, a device, the command line)
// as dorvel shows it in its text output and its messages: no byte of it may
// reach a terminal as a control, so that a port's name cannot clear the
// screen, ring the bell or rewrite a line. The --json document keeps the
// text whole (JSON escapes every control).
#ifndef DORVEL_CLI_TERMINAL_TEXT_H
#define DORVEL_CLI_TERMINAL_TEXT_H

#include <string>

namespace dorvel_cli {

// text with every control character, C0 (tab and newline included), DEL
// and the C1 controls (U+0080 to U+009F, as UTF-8), made '?'.
std::string Visible(const std::string &text);

// One message on stderr: "dorvel: " + Visible(text) + "\n".
void Message(const std::string &text);

}  // namespace dorvel_cli

#endif
