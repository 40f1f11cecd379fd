// Windows: the transports' waits and writes on Winsock sockets, and the
// serving threads' stop "pipe", a connected pair of loopback sockets (the
// one kind of descriptor select waits on).
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "dorvel_sim/transports.h"
#include "stream_pump.h"

namespace dorvel {
namespace sim {
namespace detail {
namespace {

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<unsigned>(fd)); }
int AsFd(SOCKET socket) { return static_cast<int>(socket); }

// 1: fd is ready (for writing when write), 2: stop asked for, 0: timed out,
// -1: failed. ms < 0: no limit.
int WaitFor(int fd, bool write, int stopFd, int ms) {
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    if (stopFd >= 0) {
        FD_SET(AsSocket(stopFd), &readable);
    }
    if (fd >= 0) {
        FD_SET(AsSocket(fd), write ? &writable : &readable);
    }
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    if (readable.fd_count == 0 && writable.fd_count == 0) {
        Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
        return 0;
    }
    const int ready = select(0, &readable, &writable, nullptr, ms < 0 ? nullptr : &limit);
    if (ready < 0) {
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    return stopFd >= 0 && FD_ISSET(AsSocket(stopFd), &readable) ? 2 : 1;
}

}  // namespace

bool WaitOrStop(int stopFd, uint32_t ms) { return WaitFor(-1, false, stopFd, static_cast<int>(ms)) == 2; }

bool WriteAll(int fd, const uint8_t *data, size_t count, bool socket, int stopFd) {
    (void)socket;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastProgress = Clock::now();
    size_t done = 0;
    while (done < count) {
        const int n = send(AsSocket(fd), reinterpret_cast<const char *>(data + done), static_cast<int>(count - done), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            return false;
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress);
        if (waited.count() >= 5000 || WaitFor(fd, true, stopFd, static_cast<int>(5000 - waited.count())) != 1) {
            return false;
        }
    }
    return true;
}

bool MakePipe(int fds[2]) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    SOCKET ends[2] = {INVALID_SOCKET, INVALID_SOCKET};
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        ends[1] = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (ends[1] != INVALID_SOCKET &&
            connect(ends[1], reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            ends[0] = accept(listener, nullptr, nullptr);
        }
    }
    closesocket(listener);
    if (ends[0] == INVALID_SOCKET) {
        if (ends[1] != INVALID_SOCKET) {
            closesocket(ends[1]);
        }
        return false;
    }
    fds[0] = AsFd(ends[0]);
    fds[1] = AsFd(ends[1]);
    return true;
}

bool SetNonBlocking(int fd) {
    u_long on = 1;
    return ioctlsocket(AsSocket(fd), static_cast<long>(FIONBIO), &on) == 0;
}

void CloseFd(int &fd) {
    if (fd >= 0) {
        closesocket(AsSocket(fd));
        fd = -1;
    }
}

bool ServeThreads::Start(size_t count, const std::function<void(size_t)> &serve) {
    if (running()) {
        return true;
    }
    if (!MakePipe(stopPipe_)) {
        return false;
    }
    try {
        threads_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            threads_.emplace_back(serve, i);
        }
    } catch (const std::system_error &) {
        Stop();
        errno = EAGAIN;
        return false;
    } catch (const std::bad_alloc &) {
        Stop();
        errno = ENOMEM;
        return false;
    }
    return true;
}

void ServeThreads::Stop() {
    if (!threads_.empty()) {
        const char byte = 's';
        send(AsSocket(stopPipe_[1]), &byte, 1, 0);
        for (std::thread &thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
}

bool ServeThreads::WaitForEvent(int fd, short *revents) const {
    const int ready = WaitFor(fd, false, stopPipe_[0], -1);
    if (ready != 1) {
        return false;
    }
    *revents = 1;
    return true;
}

}  // namespace detail
}  // namespace sim
}  // namespace dorvel
