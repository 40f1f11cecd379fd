// What a fleet costs: starts dorvel-printer-sim --printers N (1024 unless
// told), then, in each round, N hosts connect at once and each reads the eight
// buzzer settings as dorvel's get does (one value request, its reply, the
// next request), all hosts at the same time. Prints the simulator's threads
// and memory (from /proc) and the time of each phase. Given the path of
// dorvel, it then times one `dorvel --port ... get` over the whole fleet. A
// benchmark, not a test: run it by hand.
//
//   dorvel_fleet_bench [printers] [rounds] [DORVEL]     (default 1024 and 5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "test_host.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A field of /proc/PID/status ("VmRSS", "VmHWM", "Threads"), as its text.
std::string Status(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            const size_t start = line.find_first_not_of(" \t", field.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "?";
}

// User plus system CPU time of the process so far, in ms.
double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // Fields 14 and 15 of stat (utime, stime) are 12 and 13 after the name.
    if (fields.size() < 13) {
        return 0;
    }
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Host {
    int fd = -1;
    int asked = 0;         // value requests sent
    std::string reply;     // bytes of the current reply so far
};

// One round: every host connects, then all read their eight settings at
// once. False if anything failed; the phases' times in ms.
bool Round(const std::vector<uint16_t> &ports, double &connectMs, double &getMs) {
    std::vector<Host> hosts(ports.size());
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < ports.size(); ++i) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(ports[i]);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        hosts[i].fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (hosts[i].fd < 0 || ::connect(hosts[i].fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "connect to port %u: %s\n", ports[i], std::strerror(errno));
            return false;
        }
        const int on = 1;
        ::setsockopt(hosts[i].fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    const Clock::time_point connected = Clock::now();

    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    auto ask = [](Host &host) {
        const uint8_t request[7] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, static_cast<uint8_t>(119 + host.asked)};
        ++host.asked;
        host.reply.clear();
        return ::write(host.fd, request, sizeof request) == static_cast<ssize_t>(sizeof request);
    };
    bool ok = epollFd >= 0;
    for (size_t i = 0; i < hosts.size() && ok; ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        ok = ::epoll_ctl(epollFd, EPOLL_CTL_ADD, hosts[i].fd, &event) == 0 && ask(hosts[i]);
    }
    size_t done = 0;
    std::vector<epoll_event> events(256);
    while (ok && done < hosts.size()) {
        const int ready = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 10000);
        if (ready <= 0) {
            std::fprintf(stderr, "no reply for 10 s (%zu of %zu hosts done)\n", done, hosts.size());
            ok = false;
            break;
        }
        for (int e = 0; e < ready && ok; ++e) {
            Host &host = hosts[events[static_cast<size_t>(e)].data.u64];
            char buffer[256];
            const ssize_t n = ::read(host.fd, buffer, sizeof buffer);
            if (n <= 0) {
                std::fprintf(stderr, "a host's connection ended early\n");
                ok = false;
                break;
            }
            host.reply.append(buffer, static_cast<size_t>(n));
            if (host.reply.back() != '\0') {
                continue;  // the rest of the reply is on its way
            }
            if (host.asked == 8) {
                ++done;
            } else {
                ok = ask(host);
            }
        }
    }
    const Clock::time_point finished = Clock::now();
    if (epollFd >= 0) {
        ::close(epollFd);
    }
    for (Host &host : hosts) {
        if (host.fd >= 0) {
            ::close(host.fd);
        }
    }
    connectMs = Ms(connected - start);
    getMs = Ms(finished - connected);
    return ok;
}

// Runs dorvel --port tcp://... for every printer, get; its exit status, its
// wall time in ms and its peak resident memory in kB.
int RunDorvel(const std::string &dorvel, const std::vector<std::string> &lines, double &ms, long &peakKb) {
    std::vector<std::string> arguments = {dorvel};
    for (const std::string &line : lines) {
        arguments.push_back("--port");
        arguments.push_back("tcp://" + line.substr(std::string("listening on ").size()));
    }
    arguments.push_back("get");
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, dorvel.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ms = Ms(Clock::now() - start);
    peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const size_t printers = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // This process holds a connection per printer too.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    const Clock::time_point spawned = Clock::now();
    dorvel::testhost::SimProcess sim(DORVEL_SIM_PROGRAM, {"--quiet", "--printers", std::to_string(printers)});
    const std::vector<std::string> lines = sim.StdoutLines(printers);
    const double startMs = Ms(Clock::now() - spawned);
    if (!sim.ok() || lines.size() != printers) {
        std::fprintf(stderr, "the simulator did not start %zu printers: %s\n", printers, sim.firstLine().c_str());
        return 1;
    }
    std::vector<uint16_t> ports;
    for (const std::string &line : lines) {
        ports.push_back(static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1))));
    }
    std::printf("%zu printers listening after %.1f ms: %s threads, VmRSS %s\n", printers, startMs,
                Status(sim.pid(), "Threads").c_str(), Status(sim.pid(), "VmRSS").c_str());

    std::vector<double> connects;
    std::vector<double> gets;
    const double cpuBefore = CpuMs(sim.pid());
    for (int round = 0; round < rounds; ++round) {
        double connectMs = 0;
        double getMs = 0;
        if (!Round(ports, connectMs, getMs)) {
            return 1;
        }
        connects.push_back(connectMs);
        gets.push_back(getMs);
        std::printf("round %d: %zu connections in %.1f ms, %zu gets of 8 values in %.1f ms\n", round + 1, printers,
                    connectMs, printers, getMs);
    }
    const double cpuMs = CpuMs(sim.pid()) - cpuBefore;
    std::printf("median of %d rounds: connect %.1f ms, all gets %.1f ms (%.1f us per value request); "
                "simulator CPU %.1f ms per round\n",
                rounds, Median(connects), Median(gets), Median(gets) * 1000.0 / (8.0 * static_cast<double>(printers)),
                cpuMs / rounds);
    std::printf("simulator after the rounds: %s threads, VmRSS %s, peak VmHWM %s\n",
                Status(sim.pid(), "Threads").c_str(), Status(sim.pid(), "VmRSS").c_str(),
                Status(sim.pid(), "VmHWM").c_str());
    if (argc > 3) {
        double ms = 0;
        long peakKb = 0;
        const int status = RunDorvel(argv[3], lines, ms, peakKb);
        std::printf("dorvel get on all %zu printers: exit status %d in %.1f ms, dorvel's peak RSS %ld kB; "
                    "simulator peak VmHWM %s\n",
                    printers, status, ms, peakKb, Status(sim.pid(), "VmHWM").c_str());
        return status == 0 ? 0 : 1;
    }
    return 0;
}
