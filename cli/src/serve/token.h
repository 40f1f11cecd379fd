// The token that lets a client in: drawn at start (128 bits from the
// system's random source, as 32 hex digits) and compared in constant time.
// It is never written anywhere but the one line serve prints.
#ifndef DORVEL_CLI_SERVE_TOKEN_H
#define DORVEL_CLI_SERVE_TOKEN_H

#include <string>

namespace dorvel_cli {

// 32 lowercase hex digits of 128 random bits; empty with error when the
// system's random source fails.
std::string NewToken(std::string &error);

// Whether given is token, in a time that depends on their lengths alone.
bool SameToken(const std::string &given, const std::string &token);

// Fills size bytes at out from the system's random source (platform file).
bool RandomBytes(unsigned char *out, size_t size, std::string &error);

}  // namespace dorvel_cli

#endif
