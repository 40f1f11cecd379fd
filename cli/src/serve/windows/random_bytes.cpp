// The token's random bits from the system's preferred generator
// (BCryptGenRandom, bcrypt.dll, in every Windows since Vista).
#include <windows.h>

#include <bcrypt.h>

#include "serve/token.h"

namespace dorvel_cli {

bool RandomBytes(unsigned char *out, size_t size, std::string &error) {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        error = "the system's random source failed (BCryptGenRandom status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace dorvel_cli
