// dorvel's port table: the library's calls routed to the Transport of the
// printer that runs on the calling thread, with --trace.
#ifndef DORVEL_CLI_BOUND_PORT_TABLE_H
#define DORVEL_CLI_BOUND_PORT_TABLE_H

#include <cstdint>
#include <memory>
#include <string>

#include "dorvel.h"
#include "port_internals.h"

namespace dorvel_cli {

// What the port table watches on the way through. Off, it costs one test
// of a flag per port call.
struct PortWatch {
    // --trace: every Send and Receive on stderr, with the time since the
    // table was made and the bytes in hex, labelled with the printer.
    bool trace = false;
    std::string label;
};

// A port table whose functions call the Transport bound to the calling
// thread. The library calls the port functions on the thread that called
// the operation, and each printer runs on its own thread, so one table per
// printer with a thread-local binding keeps printers apart.
class BoundPortTable {
public:
    BoundPortTable(Transport &transport, PortWatch watch);
    ~BoundPortTable();
    BoundPortTable(const BoundPortTable &) = delete;
    BoundPortTable &operator=(const BoundPortTable &) = delete;
    const PortApi *api() const { return &api_; }

    struct Binding;

private:
    PortApi api_{};
    std::unique_ptr<Binding> binding_;
    Binding *previous_;
};

}  // namespace dorvel_cli

#endif
