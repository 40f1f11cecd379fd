// getaddrinfo on a thread of its own: the caller waits at most its time
// limit; a lookup still running then is abandoned, and its thread frees
// what it finds when the resolver finally returns.
#include "name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "stop_check.h"

namespace dorvel::port {
namespace {

// Shared by the waiting caller and the detached thread; each holds a shared_ptr, so the last to
// finish frees it. The mutex guards the fields below it. Only one of done and abandoned is ever
// set, which decides who owns the addresses: the caller after done, the thread after abandoned.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int status = 0;
    addrinfo *addresses = nullptr;
};

// The references are to copies that std::thread made of its arguments, so they stay valid after
// LookUpHost has returned.
void Resolve(const std::shared_ptr<Lookup> &lookup, const std::string &host, const std::string &service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    // Runs without the mutex, so that the caller can give up while the resolver blocks.
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    std::lock_guard<std::mutex> lock(lookup->mutex);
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

}  // namespace

void FreeAddresses::operator()(addrinfo *addresses) const { freeaddrinfo(addresses); }

std::string NumericHost(const std::string &host) {
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_aton(host.c_str(), &v4) != 0) {
        return inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? text : "";
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
        return "";
    }
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // The last 4 of the 16 bytes are the IPv4 address, already in network order, so they are
        // copied as they stand.
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? text : "";
    }
    return inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr ? text : "";
}

AddressList LookUpHost(const std::string &host, const std::string &service, int timeoutMs, PortError &error) {
    // An address needs no name server, and so no thread.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *numeric = nullptr;
    // The numeric flags make this fail for a name without asking a server; a failure here is no
    // error and just leads on to the thread.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) {
        return AddressList(numeric);
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread(Resolve, lookup, host, service).detach();
    } catch (const std::system_error &failure) {
        error.Set(DORVEL_PORT_ERR_IO, "cannot look up the host " + host + ": " + failure.what());
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    // Woken every 50 ms to see whether the host asks to stop.
    while (!lookup->done && !StopRequested() && std::chrono::steady_clock::now() < deadline) {
        // Sleeps until the deadline or for 50 ms, whichever is sooner: a limit of 120 ms wakes at
        // about 50, 100 and 120. The wait lets go of the mutex, which the thread needs to deliver
        // its result.
        lookup->finished.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                                 std::chrono::milliseconds(50)));
    }
    // An answer that came in at the last moment is still used, as done is looked at before the
    // reason for stopping. The mutex is held here, so the thread cannot finish between this test
    // and setting abandoned.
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
        error.Set(DORVEL_PORT_ERR_NOT_FOUND, "cannot find the host " + host + ": " + gai_strerror(lookup->status));
        return nullptr;
    }
    // Ownership passes to the list; Lookup does not free its pointer, so the addresses are freed
    // once.
    return AddressList(lookup->addresses);
}

}  // namespace dorvel::port
