#include "descriptor_limit.h"

namespace dorvel_cli {

// Windows sets no limit on a process's open handles and sockets that a
// program could raise.
void AllowDescriptorsFor(size_t printers) { (void)printers; }

}  // namespace dorvel_cli
