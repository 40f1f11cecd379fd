#include "descriptor_limit.h"

#include <cstdint>

namespace dorvel_cli {
namespace {

constexpr size_t kPerPrinter = 2;
constexpr size_t kMargin = 64;

}  // namespace

size_t DescriptorsFor(size_t printers) { return printers * kPerPrinter + kMargin; }

// Windows sets no limit on a process's handles and sockets that a program
// could raise, and its handle table needs no growing beforehand.
size_t PrintersWithinHardLimit() { return SIZE_MAX; }

void PrepareDescriptorsFor(size_t printers) { (void)printers; }

}  // namespace dorvel_cli
