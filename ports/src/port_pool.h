// The pool of port functions: a PortApi carries no context pointer, so each
// open port takes a slot whose three functions are its own. The functions
// are generated at compile time, kSlotsPerPart per translation unit
// (port_pool_part.cpp.in, made kParts times by CMake), and each calls the
// front's Slot* function with its slot's number (which the timeout
// argument, always -1 from the library, makes way for).
#ifndef DORVEL_PORT_PORT_POOL_H
#define DORVEL_PORT_PORT_POOL_H

#include <cstddef>
#include <cstdint>

#include "dorvel.h"

namespace dorvel::port::pool {

constexpr size_t kSlotsPerPart = 1024;
constexpr size_t kParts = DORVEL_PORT_POOL_PARTS;
constexpr size_t kSlots = kSlotsPerPart * kParts;

struct SlotFunctions {
    PortBeforeSendFn beforeSend;
    PortSendFn send;
    PortReceiveFn receive;
};

// What every slot's functions call (ports.cpp), with the slot last so that
// a slot's function only adds it to the arguments it was given and jumps.
uint32_t SlotBeforeSend(size_t slot);
uint32_t SlotSend(const uint8_t *data, uint32_t count, uint32_t *written, size_t slot);
uint32_t SlotReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, size_t slot);

// The functions of a slot, 0 to kSlots - 1 (port_pool.cpp).
const SlotFunctions &FunctionsOf(size_t slot);

}  // namespace dorvel::port::pool

#endif
