// getaddrinfo on a thread of its own, as on POSIX: the caller waits at most
// its time limit; a lookup still running then is abandoned, and its thread
// frees what it finds when the resolver finally returns. Also where
// Winsock is started and its errors worded.
#include "name_lookup.h"

#include "winsock.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "dorvel_common/wide_text.h"
#include "stop_check.h"

namespace dorvel::port {

// The static makes WSAStartup run once, even when several threads come first together. Its status
// is kept, so a failed start is reported to later callers too and not tried again.
int StartWinsock() {
    static const int status = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return status;
}

std::string SocketMessage(int code) { return dorvel::common::SystemMessage(static_cast<DWORD>(code)); }

namespace {

// Shared by the waiting caller and the resolver thread, each holding a shared_ptr, so it outlives
// whichever ends first. The mutex guards the fields below it. Whichever of done and abandoned is
// set first under it decides who frees the address list.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int status = 0;
    addrinfo *addresses = nullptr;
};

// Runs on the detached thread. The references point to the thread's own copies of the arguments,
// so they stay valid after LookUpHost has returned.
void Resolve(const std::shared_ptr<Lookup> &lookup, const std::string &host, const std::string &service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    // Called without the mutex, since it may block for long and the caller needs the mutex to give
    // up on time.
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    // Nobody will collect the result any more, so the list is freed here.
    if (lookup->abandoned) {
        if (status == 0) {
            freeaddrinfo(addresses);
        }
        return;
    }
    lookup->status = status;
    lookup->addresses = status == 0 ? addresses : nullptr;
    lookup->done = true;
    lookup->finished.notify_all();
}

std::string Text(int family, const void *address) {
    char text[INET6_ADDRSTRLEN] = {};
    return inet_ntop(family, const_cast<void *>(address), text, sizeof text) != nullptr ? text : "";
}

}  // namespace

void FreeAddresses::operator()(addrinfo *addresses) const { freeaddrinfo(addresses); }

std::string NumericHost(const std::string &host) {
    StartWinsock();
    in_addr v4{};
    // inet_addr takes the forms inet_aton does ("127.1", "0x7f000001",
    // "0177.0.0.1"), but answers INADDR_NONE for 255.255.255.255 too.
    const unsigned long parsed =
        host.empty() || host.find_first_of(" \t") != std::string::npos ? INADDR_NONE : inet_addr(host.c_str());
    if (parsed != INADDR_NONE || inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        if (parsed != INADDR_NONE) {
            v4.s_addr = parsed;
        }
        return Text(AF_INET, &v4);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
        return "";
    }
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return Text(AF_INET, &v4);
    }
    return Text(AF_INET6, &v6);
}

// Returns the addresses, owned by the caller, or null with error set. A numeric host is answered
// on the spot; a name goes to Resolve on its own thread.
AddressList LookUpHost(const std::string &host, const std::string &service, int timeoutMs, PortError &error) {
    const int started = StartWinsock();
    if (started != 0) {
        error.Set(DORVEL_PORT_ERR_IO, "cannot start Winsock: " + SocketMessage(started));
        return nullptr;
    }
    // An address needs no name server, and so no thread.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *numeric = nullptr;
    const std::string address = NumericHost(host);
    if (!address.empty() && getaddrinfo(address.c_str(), service.c_str(), &hints, &numeric) == 0) {
        return AddressList(numeric);
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        // Detached because a join would last as long as the resolver does, past timeoutMs.
        std::thread(Resolve, lookup, host, service).detach();
    } catch (const std::system_error &failure) {
        error.Set(DORVEL_PORT_ERR_IO, "cannot look up the host " + host + ": " + failure.what());
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    // Woken every 50 ms to see whether the host asks to stop.
    while (!lookup->done && !StopRequested() && std::chrono::steady_clock::now() < deadline) {
        // The wait releases the mutex, without which Resolve could not store its result. The loop
        // tests done again after each waking, so a spurious one does no harm.
        lookup->finished.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                                 std::chrono::milliseconds(50)));
    }
    // Asked under the same lock as the loop: a result that came just at the deadline is still
    // used, and otherwise abandoned is set before Resolve can look at it.
    if (!lookup->done) {
        lookup->abandoned = true;
        if (StopRequested()) {
            error.Set(DORVEL_PORT_ERR_TIMEOUT, "the lookup of the host " + host + " was interrupted");
        } else {
            error.Set(DORVEL_PORT_ERR_TIMEOUT,
                      "no answer for the host name " + host + " within " + std::to_string(timeoutMs) + " ms");
        }
        return nullptr;
    }
    if (lookup->status != 0) {
        error.Set(DORVEL_PORT_ERR_NOT_FOUND, "cannot find the host " + host + ": " + SocketMessage(lookup->status));
        return nullptr;
    }
    // The AddressList now owns the list. Lookup has no destructor that frees it, so it is freed
    // once.
    return AddressList(lookup->addresses);
}

}  // namespace dorvel::port
