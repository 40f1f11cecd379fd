#include "device_check.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace dorvel::port {

bool LockDevice(int fd, const std::string &path, PortError &error) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        error.Set(DORVEL_PORT_ERR_BUSY, "the device " + path + " is busy: another program has it open");
    } else {
        error.Set(CodeOfErrno(errno), "cannot lock the device " + path + ": " + std::strerror(errno));
    }
    return false;
}

bool CheckDevice(const std::string &path, PortError &error) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error.Set(CodeOfErrno(errno), "cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace dorvel::port
