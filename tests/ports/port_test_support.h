// What the tests of libDorvelPort share: a scratch folder (scratch_dir.h), a
// peer listening on loopback, and reading a printer through libDorvel.
#ifndef DORVEL_TESTS_PORTS_PORT_TEST_SUPPORT_H
#define DORVEL_TESTS_PORTS_PORT_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "dorvel.h"
#include "dorvel_port.h"
#include "scratch_dir.h"

namespace dorvel_port_test {

// A TCP listener on 127.0.0.1 whose single connection is handed to script
// on a thread of its own (the socket is closed when script returns).
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<void(int fd)> script);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;
    unsigned port() const { return port_; }
    std::string Uri(const std::string &query = "") const;

private:
    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
};

// Opens uri and reads the values of flags through libDorvel; the result of
// GetBuzzerSetting, or the port library's code when the port did not open.
int32_t ReadThrough(const std::string &uri, uint8_t flags, BuzzerSetting &setting);

}  // namespace dorvel_port_test

#endif
