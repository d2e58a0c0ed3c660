#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/machine/far_ptr.h"
#include "platform/machine/wake_line.h"

namespace platform {

// The 1 MiB real-mode address space. Every access wraps at 1 MiB, so no
// address a program or a file can form reaches outside this array.
class Memory {
public:
    uint8_t Read8(uint32_t linear) const { return bytes_[linear & kMask]; }
    void Write8(uint32_t linear, uint8_t v) { bytes_[linear & kMask] = v; }
    uint16_t Read16(uint32_t linear) const { return uint16_t(Read8(linear) | (Read8(linear + 1) << 8)); }
    void Write16(uint32_t linear, uint16_t v) {
        Write8(linear, uint8_t(v));
        Write8(linear + 1, uint8_t(v >> 8));
    }
    uint8_t Read8(FarPtr p) const { return Read8(p.Linear()); }
    void Write8(FarPtr p, uint8_t v) { Write8(p.Linear(), v); }
    // A word at a far pointer stays inside its segment: the offset wraps at 64 KiB.
    uint16_t Read16(FarPtr p) const {
        return uint16_t(Read8(p) | (Read8(FarPtr{p.segment, uint16_t(p.offset + 1)}) << 8));
    }
    void Write16(FarPtr p, uint16_t v) {
        Write8(p, uint8_t(v));
        Write8(FarPtr{p.segment, uint16_t(p.offset + 1)}, uint8_t(v >> 8));
    }

    // Block moves by linear address, wrapping at 1 MiB.
    void CopyIn(uint32_t linear, std::span<const uint8_t> src);
    void CopyOut(uint32_t linear, std::span<uint8_t> dst) const;
    void Fill(uint32_t linear, size_t count, uint8_t v);

    // Bytes shared with another thread (the FM driver's status byte): each
    // access is one atomic load or store, and a store raises the wake line,
    // so a program waiting for the byte to change wakes up.
    uint8_t LoadShared(uint32_t linear) const {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(bytes_[linear & kMask])).load(std::memory_order_acquire);
    }
    void StoreShared(uint32_t linear, uint8_t v) {
        std::atomic_ref<uint8_t>(bytes_[linear & kMask]).store(v, std::memory_order_release);
        if (wake_ != nullptr) wake_->Raise();
    }
    void set_wake_line(const WakeLine* wake) { wake_ = wake; }

    const uint8_t* data() const { return bytes_.data(); }

private:
    static constexpr uint32_t kMask = kAddressSpace - 1;
    std::array<uint8_t, kAddressSpace> bytes_{};
    const WakeLine* wake_ = nullptr;
};

}  // namespace platform
