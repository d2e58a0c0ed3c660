#pragma once
#include <cstdint>

#include "platform/dos/memory_arena.h"
#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"

namespace platform {

// Bytes of emulated memory the driver was handed: from a far pointer to the
// end of the DOS block that holds it. The driver reads songs and instrument
// tables only inside such a span, so a file's offsets and lengths can never
// take it into another program's memory.
struct GuestSpan {
    uint32_t begin = 0;  // linear
    uint32_t end = 0;    // linear, exclusive

    uint32_t size() const { return end - begin; }
};

// The span from `start` to the end of its block; empty when `start` lies in
// no allocated block.
GuestSpan SpanToBlockEnd(const MemoryArena& arena, FarPtr start);

// Reads a span front to back; every read past its end fails.
class SpanReader {
public:
    SpanReader() = default;
    SpanReader(const Memory& memory, GuestSpan span) : memory_(&memory), at_(span.begin), end_(span.end) {}

    bool Read(uint8_t& byte) {
        if (at_ >= end_) return false;
        byte = memory_->Read8(at_++);
        return true;
    }
    // A MIDI variable-length quantity: up to four bytes of seven bits, high
    // bit set on all but the last.
    bool ReadVarLen(uint32_t& value);
    bool Skip(uint32_t count);

private:
    const Memory* memory_ = nullptr;
    uint32_t at_ = 0;
    uint32_t end_ = 0;
};

}  // namespace platform
