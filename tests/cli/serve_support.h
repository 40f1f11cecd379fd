// dorvel serve as a child process, and plain HTTP/1.1 requests to it over
// loopback, sent byte for byte as written, for the server's end-to-end
// tests.
#ifndef DORVEL_TESTS_CLI_SERVE_SUPPORT_H
#define DORVEL_TESTS_CLI_SERVE_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dorvel_cli_test {

// `dorvel [args]` (args hold "serve" and its options), its stderr in
// errPath; the constructor waits for the address line on stdout.
class ServeProcess {
public:
    ServeProcess(const std::vector<std::string> &args, const std::string &errPath,
                 const std::vector<std::string> &env = {});
    ~ServeProcess();  // SIGTERM, then SIGKILL after a deadline
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    bool started() const { return port_ != 0; }
    const std::string &line() const { return line_; }  // as printed, without its newline
    uint16_t port() const { return port_; }
    const std::string &token() const { return token_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Sends signal and waits (at most limitMs) for the exit status; -1 when
    // it had to be killed.
    int Stop(int signal, int limitMs = 30000);

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string line_;
    uint16_t port_ = 0;
    std::string token_;
};

struct HttpReply {
    int status = 0;        // 0: no reply (the connection closed first)
    std::string headers;   // the header lines, each ending "\r\n"
    std::string body;
    std::string Header(const std::string &name) const;  // its value, or empty
};

// Sends raw to 127.0.0.1:port and reads until the server closes, at most
// limitMs (a deadline against a hang).
std::string Exchange(uint16_t port, const std::string &raw, int limitMs = 30000);
HttpReply ParseReply(const std::string &raw);

// A request with "Connection: close"; headers: whole lines without "\r\n".
std::string RawRequest(const std::string &method, const std::string &target, const std::string &host,
                       const std::vector<std::string> &headers = {}, const std::string &body = "");

// A request of the API with the token as Bearer, to server.
HttpReply Api(const ServeProcess &server, const std::string &method, const std::string &target,
              const std::string &body = "");

}  // namespace dorvel_cli_test

#endif
