// The pool of port functions: the one way a host side gives each of its
// ports function addresses of its own. A PortApi carries no context pointer,
// so each port takes a slot of the pool, whose three functions call that
// port and no other; the port library's ports, the simulator's in-process
// ports and the tests' ports all take their slots here.
//
// The slots' functions are generated at compile time, kSlotsPerPart per
// translation unit (src/port_pool_part.cpp.in, made DORVEL_PORT_POOL_PARTS
// times by CMake, with a switch that gives a slot's addresses); each passes
// its call, with its slot's number, to the pool's dispatch, which calls the
// port bound to the slot. A call on a slot
// that is free returns kPortUnusable; an exception a port lets out becomes
// kPortDeviceError, so that none reaches the library.
//
//   class MyPort : public dorvel::common::PooledPort { ... };
//   MyPort port;
//   PortApi api{};
//   dorvel::common::PortSlot slot;
//   if (!slot.Take(port, api)) { ... every slot is taken ... }
//   DorvelHandle engine = Initialize(&api);
//   ...
//   Finalize(&engine);  // before the slot is given back
#ifndef DORVEL_COMMON_PORT_POOL_H
#define DORVEL_COMMON_PORT_POOL_H

#include <cstddef>
#include <cstdint>

#include "dorvel.h"

namespace dorvel::common {

// What a slot's functions call: one port's three functions. They are called
// on the thread that called the library, one at a time for one port.
class PooledPort {
public:
    virtual uint32_t BeforeSend() = 0;
    virtual uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) = 0;
    virtual uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) = 0;

protected:
    ~PooledPort() = default;
};

// One slot of the pool, held while it lives.
class PortSlot {
public:
    PortSlot() = default;
    ~PortSlot() { Release(); }
    PortSlot(const PortSlot &) = delete;
    PortSlot &operator=(const PortSlot &) = delete;

    // Takes a free slot (the one given back last, else the first never
    // taken), binds port to it and sets the
    // BeforeSend, Send and Receive of api to the slot's functions. Returns
    // false, with nothing changed, when every slot is taken. A slot already
    // held is released first.
    bool Take(PooledPort &port, PortApi &api);
    // Unbinds the port and gives the slot back; its functions return
    // kPortUnusable from then on, until the slot is taken again. Call it
    // once no engine uses the table (after Finalize).
    void Release();

    bool held() const { return index_ != kNone; }
    // The slot's number, 0 to SlotCount() - 1; SlotCount() when none is held.
    size_t index() const;

private:
    static constexpr size_t kNone = SIZE_MAX;
    size_t index_ = kNone;
};

// How many slots the pool has: as many ports can have their functions at
// once in this process.
size_t SlotCount();
// How many of them are free now.
size_t FreeSlots();

namespace pool {

constexpr size_t kSlotsPerPart = 1024;

struct SlotFunctions {
    PortBeforeSendFn beforeSend;
    PortSendFn send;
    PortReceiveFn receive;
};

// What every slot's functions call, with the slot last so that a slot's
// function only adds it to the arguments it was given and jumps.
uint32_t SlotBeforeSend(size_t slot);
uint32_t SlotSend(const uint8_t *data, uint32_t count, uint32_t *written, size_t slot);
uint32_t SlotReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, size_t slot);

// The functions of a slot, 0 to SlotCount() - 1 (the generated
// port_pool_table.cpp).
SlotFunctions FunctionsOf(size_t slot);
// The number of parts the pool was built with.
size_t Parts();

}  // namespace pool
}  // namespace dorvel::common

#endif
