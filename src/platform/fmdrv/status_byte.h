#pragma once
#include <cstdint>

#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"

namespace platform {

// The caller's status byte: the driver reports the state of its music there
// from its timer interrupt, while the program reads it at any moment, so
// every write is one atomic store into emulated memory.
class StatusByte {
public:
    StatusByte(Memory& memory, FarPtr address) : memory_(memory), address_(address) {}

    // Points the reports at another byte; returns the one used before.
    FarPtr Exchange(FarPtr address) {
        const FarPtr before = address_;
        address_ = address;
        return before;
    }
    FarPtr address() const { return address_; }
    void Write(uint8_t value) { memory_.StoreShared(address_.Linear(), value); }

private:
    Memory& memory_;
    FarPtr address_;
};

}  // namespace platform
