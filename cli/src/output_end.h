// Ending the output on stdout: output that could not be written is a
// failure, never a silent success.
#ifndef DORVEL_CLI_OUTPUT_END_H
#define DORVEL_CLI_OUTPUT_END_H

namespace dorvel_cli {

// Flushes stdout. When it could not be written, says so once on stderr
// (not for a closed pipe, whose reader has gone on purpose) and returns
// kExitOutput in place of kExitOk; any other status is kept.
int EndOutput(int exitStatus);

}  // namespace dorvel_cli

#endif
