#include "serve_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "process.h"

namespace dorvel_cli_test {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ServeProcess::ServeProcess(const std::vector<std::string> &args, const std::string &errPath,
                           const std::vector<std::string> &env) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return;
    }
    int errPipe[2] = {-1, open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    pid_ = SpawnChild(DORVEL_BINARY, args, env, outPipe, errPipe);
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    const std::string text = ReadLines(outFd_, 1, 30000);
    line_ = text.substr(0, text.find('\n'));
    std::smatch match;
    if (std::regex_match(line_, match, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/\?token=(\S+))"))) {
        port_ = static_cast<uint16_t>(std::stoul(match[1].str()));
        token_ = match[2].str();
    }
}

int ServeProcess::Stop(int signal, int limitMs) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    const int status = WaitChild(pid_, limitMs);
    pid_ = -1;
    return status;
}

ServeProcess::~ServeProcess() {
    Stop(SIGTERM);
    if (outFd_ >= 0) {
        close(outFd_);
    }
}

std::string HttpReply::Header(const std::string &name) const {
    std::smatch match;
    if (std::regex_search(headers, match, std::regex("(^|\r\n)" + name + ": ([^\r]*)\r\n", std::regex::icase))) {
        return match[2].str();
    }
    return std::string();
}

std::string Exchange(uint16_t port, const std::string &raw, int limitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        size_t sent = 0;
        while (sent < raw.size()) {
            const ssize_t wrote = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) {
                break;
            }
            sent += static_cast<size_t>(wrote);
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (MsLeft(deadline) > 0) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, MsLeft(deadline)) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            reply.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return reply;
}

HttpReply ParseReply(const std::string &raw) {
    HttpReply reply;
    const size_t end = raw.find("\r\n\r\n");
    std::smatch match;
    const std::string first = raw.substr(0, raw.find("\r\n"));
    if (end == std::string::npos || !std::regex_match(first, match, std::regex(R"(HTTP/1\.1 ([0-9]{3}) .*)"))) {
        return reply;
    }
    reply.status = std::stoi(match[1].str());
    reply.headers = raw.substr(first.size() + 2, end + 2 - first.size() - 2);
    reply.body = raw.substr(end + 4);
    return reply;
}

std::string RawRequest(const std::string &method, const std::string &target, const std::string &host,
                       const std::vector<std::string> &headers, const std::string &body) {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    for (const std::string &header : headers) {
        raw += header + "\r\n";
    }
    if (!body.empty() || method == "POST") {
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return raw + "\r\n" + body;
}

HttpReply Api(const ServeProcess &server, const std::string &method, const std::string &target,
              const std::string &body) {
    return ParseReply(Exchange(
        server.port(), RawRequest(method, target, server.host(), {"Authorization: Bearer " + server.token()}, body)));
}

}  // namespace dorvel_cli_test
