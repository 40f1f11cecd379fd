// What a fleet costs: starts dorvel-printer-sim --quiet --printers N, then, in
// each round, N hosts (one per printer, spread over the client threads)
// connect at once and each reads the eight buzzer settings as dorvel's get
// does (one value request, its reply, the next request), all hosts at the
// same time. Prints, per round, the time of the connections and of the gets,
// the simulator's CPU time and memory (from /proc); then the medians, each
// exchange's latency (from the request's write to its reply's last byte:
// p50, p99 and the worst), and the simulator's memory after the first and
// the last round. Given --dorvel, it then times one `dorvel get` over the
// whole fleet. A benchmark, not a test: bench/simulator/fleet.sh runs it for
// its figures.
//
//   dorvel_fleet_bench [--printers N] [--rounds R] [--reply-delay MS]
//                      [--client-threads T] [--sim PROGRAM] [--dorvel DORVEL]
//                      [-- SIMULATOR-OPTION...]
//
// Defaults: 1024 printers, 5 rounds, reply delay 0, 8 client threads, the
// build's simulator. Options after -- go to the simulator (as --threads 1).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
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

// A "NNN kB" field of /proc/PID/status, in kB (0 when unknown).
long StatusKb(pid_t pid, const std::string &field) { return std::atol(Status(pid, field).c_str()); }

// User plus system CPU time of the process (all its threads) so far, in ms.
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
    uint16_t port = 0;
    int fd = -1;
    int asked = 0;            // value requests sent
    std::string reply;        // bytes of the current reply so far
    Clock::time_point sent;   // when the current request was written
};

// Waits until every client thread has arrived, then lets them all go.
class Gate {
public:
    explicit Gate(size_t parties) : left_(parties) {}
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--left_ == 0) {
            opened_ = Clock::now();
            open_.notify_all();
            return;
        }
        open_.wait(lock, [this] { return left_ == 0; });
    }
    Clock::time_point opened() const { return opened_; }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    size_t left_;
    Clock::time_point opened_;
};

// One client thread's share of a round: connect its hosts, wait at the gate,
// then read eight settings on each, all at once. Each exchange's latency in
// microseconds goes to latencies; false with a reason in error.
bool Share(std::vector<Host> &hosts, Gate &gate, std::vector<double> &latencies, std::string &error) {
    bool ok = true;
    for (Host &host : hosts) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(host.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ok && (host.fd < 0 || ::connect(host.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)) {
            error = "connect to port " + std::to_string(host.port) + ": " + std::strerror(errno);
            ok = false;
        }
        const int on = 1;
        ::setsockopt(host.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    gate.Arrive();  // every thread arrives, even one that failed, so that none waits for ever

    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    auto ask = [](Host &host) {
        const uint8_t request[7] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, static_cast<uint8_t>(119 + host.asked)};
        ++host.asked;
        host.reply.clear();
        host.sent = Clock::now();
        return ::write(host.fd, request, sizeof request) == static_cast<ssize_t>(sizeof request);
    };
    ok = ok && epollFd >= 0;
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
            error = "no reply for 10 s (" + std::to_string(done) + " of " + std::to_string(hosts.size()) +
                    " hosts of a thread done)";
            ok = false;
            break;
        }
        for (int e = 0; e < ready && ok; ++e) {
            Host &host = hosts[events[static_cast<size_t>(e)].data.u64];
            char buffer[256];
            const ssize_t n = ::read(host.fd, buffer, sizeof buffer);
            if (n <= 0) {
                error = "a host's connection ended early";
                ok = false;
                break;
            }
            host.reply.append(buffer, static_cast<size_t>(n));
            if (host.reply.back() != '\0') {
                continue;  // the rest of the reply is on its way
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - host.sent).count());
            if (host.asked == 8) {
                ++done;
            } else {
                ok = ask(host);
            }
        }
    }
    if (epollFd >= 0) {
        ::close(epollFd);
    }
    for (Host &host : hosts) {
        if (host.fd >= 0) {
            // Reset, not closed: a host's port would otherwise linger in
            // TIME_WAIT for a minute, and rounds of 10 000 hosts would use
            // up the ephemeral ports the simulator's port 0 picks from.
            const linger reset{1, 0};
            ::setsockopt(host.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(host.fd);
        }
    }
    return ok;
}

// One round over every port with the given client threads: the phases' times
// in ms, each exchange's latency appended to latencies (us); false if
// anything failed.
bool Round(const std::vector<uint16_t> &ports, size_t clientThreads, double &connectMs, double &getMs,
           std::vector<double> &latencies) {
    std::vector<std::vector<Host>> shares(clientThreads);
    for (size_t i = 0; i < ports.size(); ++i) {
        Host host;
        host.port = ports[i];
        shares[i % clientThreads].push_back(host);
    }
    std::vector<std::vector<double>> measured(clientThreads);
    std::vector<std::string> errors(clientThreads);
    std::vector<char> ok(clientThreads, 0);
    Gate gate(clientThreads);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (size_t t = 0; t < clientThreads; ++t) {
        threads.emplace_back([&, t] { ok[t] = Share(shares[t], gate, measured[t], errors[t]) ? 1 : 0; });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const Clock::time_point finished = Clock::now();
    connectMs = Ms(gate.opened() - start);
    getMs = Ms(finished - gate.opened());
    bool all = true;
    for (size_t t = 0; t < clientThreads; ++t) {
        if (ok[t] == 0) {
            std::fprintf(stderr, "client thread %zu: %s\n", t, errors[t].c_str());
            all = false;
        }
        latencies.insert(latencies.end(), measured[t].begin(), measured[t].end());
    }
    return all;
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

// The value below which a fraction of the sorted values lie.
double Percentile(const std::vector<double> &sorted, double fraction) {
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

struct Options {
    size_t printers = 1024;
    int rounds = 5;
    unsigned replyDelayMs = 0;
    size_t clientThreads = 8;
    std::string sim = DORVEL_SIM_PROGRAM;
    std::string dorvel;
    std::vector<std::string> simOptions;
};

bool Parse(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            options.simOptions.assign(argv + i + 1, argv + argc);
            return true;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--printers") {
            options.printers = static_cast<size_t>(std::max(1, std::atoi(value.c_str())));
        } else if (option == "--rounds") {
            options.rounds = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--reply-delay") {
            options.replyDelayMs = static_cast<unsigned>(std::max(0, std::atoi(value.c_str())));
        } else if (option == "--client-threads") {
            options.clientThreads = static_cast<size_t>(std::max(1, std::atoi(value.c_str())));
        } else if (option == "--sim") {
            options.sim = value;
        } else if (option == "--dorvel") {
            options.dorvel = value;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: dorvel_fleet_bench [--printers N] [--rounds R] [--reply-delay MS] "
                     "[--client-threads T] [--sim PROGRAM] [--dorvel DORVEL] [-- SIMULATOR-OPTION...]\n");
        return 2;
    }
    const size_t printers = options.printers;
    options.clientThreads = std::min(options.clientThreads, printers);

    // This process holds a connection per printer too.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    std::vector<std::string> simArguments = {"--quiet", "--printers", std::to_string(printers), "--reply-delay",
                                             std::to_string(options.replyDelayMs)};
    simArguments.insert(simArguments.end(), options.simOptions.begin(), options.simOptions.end());
    const Clock::time_point spawned = Clock::now();
    dorvel::testhost::SimProcess sim(options.sim, simArguments);
    const std::vector<std::string> lines = sim.StdoutLines(printers);
    const double startMs = Ms(Clock::now() - spawned);
    if (!sim.ok() || lines.size() != printers) {
        sim.Stop();
        std::fprintf(stderr, "the simulator did not start %zu printers: %s%s\n", printers, sim.firstLine().c_str(),
                     sim.errText().c_str());
        return 1;
    }
    std::vector<uint16_t> ports;
    for (const std::string &line : lines) {
        ports.push_back(static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1))));
    }
    std::printf("%zu printers, reply delay %u ms, %zu client threads: listening after %.1f ms; simulator %s "
                "threads, VmRSS %s\n",
                printers, options.replyDelayMs, options.clientThreads, startMs, Status(sim.pid(), "Threads").c_str(),
                Status(sim.pid(), "VmRSS").c_str());

    std::vector<double> walls;
    std::vector<double> cpus;
    std::vector<double> latencies;
    long firstRss = 0;
    long lastRss = 0;
    for (int round = 0; round < options.rounds; ++round) {
        double connectMs = 0;
        double getMs = 0;
        const double cpuBefore = CpuMs(sim.pid());
        if (!Round(ports, options.clientThreads, connectMs, getMs, latencies)) {
            return 1;
        }
        const double cpuMs = CpuMs(sim.pid()) - cpuBefore;
        lastRss = StatusKb(sim.pid(), "VmRSS");
        firstRss = round == 0 ? lastRss : firstRss;
        walls.push_back(connectMs + getMs);
        cpus.push_back(cpuMs);
        std::printf("round %d: %zu connections in %.1f ms, %zu gets of 8 values in %.1f ms; simulator CPU %.1f ms, "
                    "VmRSS %ld kB\n",
                    round + 1, printers, connectMs, printers, getMs, cpuMs, lastRss);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("median of %d rounds: wall %.1f ms (connections and gets), simulator CPU %.1f ms\n", options.rounds,
                Median(walls), Median(cpus));
    std::printf("exchange latency over %zu exchanges: p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n", latencies.size(),
                Percentile(latencies, 0.50) / 1000.0, Percentile(latencies, 0.99) / 1000.0,
                latencies.back() / 1000.0);
    std::printf("simulator VmRSS after round 1: %ld kB, after round %d: %ld kB (%.2f times); peak VmHWM %s\n",
                firstRss, options.rounds, lastRss,
                firstRss > 0 ? static_cast<double>(lastRss) / static_cast<double>(firstRss) : 0.0,
                Status(sim.pid(), "VmHWM").c_str());
    if (!options.dorvel.empty()) {
        double ms = 0;
        long peakKb = 0;
        const int status = RunDorvel(options.dorvel, lines, ms, peakKb);
        std::printf("dorvel get on all %zu printers: exit status %d in %.1f ms, dorvel's peak RSS %ld kB; "
                    "simulator peak VmHWM %s\n",
                    printers, status, ms, peakKb, Status(sim.pid(), "VmHWM").c_str());
        return status == 0 ? 0 : 1;
    }
    return 0;
}
