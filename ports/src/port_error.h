// Why a port could not be opened: a code of dorvel_port.h, what failed (the
// path, the host, the system's reason) and, apart from it, what a user of
// the command line may try, which only dorvel adds to its message.
#ifndef DORVEL_PORT_PORT_ERROR_H
#define DORVEL_PORT_PORT_ERROR_H

#include <cstdint>
#include <cerrno>
#include <string>

#include "dorvel_port.h"

namespace dorvel::port {

// The code for a system error number.
inline int32_t CodeOfErrno(int number) {
    switch (number) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return DORVEL_PORT_ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return DORVEL_PORT_ERR_PERMISSION;
    case EBUSY: return DORVEL_PORT_ERR_BUSY;
    case ENOMEM: return DORVEL_PORT_ERR_MEMORY;
    case EMFILE:
    case ENFILE: return DORVEL_PORT_ERR_LIMIT;
    default: return DORVEL_PORT_ERR_IO;
    }
}

struct PortError {
    int32_t code = DORVEL_PORT_OK;
    std::string message;  // what failed, without advice
    std::string hint;     // advice for dorvel's users, with its separator (". Check ...")
    std::string wording;  // dorvel's whole message where it is not message + hint

    void Set(int32_t failure, std::string what, std::string advice = std::string()) {
        code = failure;
        message = std::move(what);
        hint = std::move(advice);
    }
    // dorvel's wording: the message and its advice.
    std::string Text() const { return wording.empty() ? message + hint : wording; }
};

}  // namespace dorvel::port

#endif
