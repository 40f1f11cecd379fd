// The token's random bits from getrandom(2), which blocks only until the
// kernel's pool is first seeded.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "serve/token.h"

namespace dorvel_cli {

bool RandomBytes(unsigned char *out, size_t size, std::string &error) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("the system's random source failed: ") + std::strerror(errno);
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace dorvel_cli
