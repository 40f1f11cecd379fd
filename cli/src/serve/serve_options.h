// dorvel serve's own options: where it listens, its token, its idle bound;
// read and checked with the rest of the command line, before anything is
// opened.
#ifndef DORVEL_CLI_SERVE_OPTIONS_H
#define DORVEL_CLI_SERVE_OPTIONS_H

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace dorvel_cli {

struct ServeOptions {
    bool requested = false;                   // the serve command was given
    std::string listenText = "127.0.0.1:8631";  // --listen [ADDRESS:]PORT as given
    std::string tokenFile;                    // --token-file, or empty: a random token
    uint32_t idleTimeoutMs = 10000;           // --idle-timeout

    // Filled in by CheckServeOptions:
    std::string address;   // "127.0.0.1", "::1", "192.0.2.7"
    uint16_t port = 0;     // 0: a free one
    bool loopback = true;  // address is a loopback address
    std::string token;     // read from tokenFile; empty: to be drawn at start
};

// The token a --token-file holds: its first line, at least kMinTokenLength
// and at most kMaxTokenLength printable ASCII characters, no space.
constexpr size_t kMinTokenLength = 16;
constexpr size_t kMaxTokenLength = 256;

// Adds the serve subcommand's own options to it (the subcommand comes from
// the table of subcommands).
void AddServeOptions(CLI::App &serve, ServeOptions &options);

// Reads --listen and --token-file into options. Returns false with error
// (without the program's name) when --listen is no [ADDRESS:]PORT, when a
// non-loopback address comes without --token-file, and when the token file
// cannot be read or holds no token.
bool CheckServeOptions(ServeOptions &options, std::string &error);

}  // namespace dorvel_cli

#endif
