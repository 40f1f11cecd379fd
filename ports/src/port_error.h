// Why a port could not be opened: a code of dorvel_port.h and what failed
// (the path, the host, the system's reason). What to try is the host's to
// say (dorvel's advice is its own, cli/src/port_advice.cpp).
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
    std::string message;  // what failed; no advice, which is the host's to give

    void Set(int32_t failure, std::string what) {
        code = failure;
        message = std::move(what);
    }
};

}  // namespace dorvel::port

#endif
