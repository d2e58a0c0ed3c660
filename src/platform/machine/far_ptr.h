#pragma once
#include <cstdint>

namespace platform {

// Size of the real-mode address space; linear addresses wrap at this bound,
// as on an 8086 (no A20 line).
inline constexpr uint32_t kAddressSpace = 0x100000;

// A real-mode address: segment * 16 + offset.
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;

    constexpr uint32_t Linear() const { return ((uint32_t(segment) << 4) + offset) & (kAddressSpace - 1); }
    // The 32-bit value a real-mode program holds: segment high, offset low.
    constexpr uint32_t Packed() const { return (uint32_t(segment) << 16) | offset; }
    static constexpr FarPtr FromPacked(uint32_t v) { return FarPtr{uint16_t(v >> 16), uint16_t(v & 0xFFFF)}; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

}  // namespace platform
