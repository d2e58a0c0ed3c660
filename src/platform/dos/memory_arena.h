#pragma once
#include <cstdint>
#include <optional>

#include "platform/machine/memory.h"

namespace platform {

// Conventional memory as DOS keeps it: a chain of 16-byte memory control
// blocks in emulated memory, each followed by its block. Byte 0 is 'M' (more
// follow) or 'Z' (last), word 1 the owner's PSP (0 = free), word 3 the size
// in paragraphs.
class MemoryArena {
public:
    static constexpr uint16_t kOwnerFree = 0;
    static constexpr uint16_t kOwnerDos = 8;

    struct Block {
        uint16_t segment;     // first paragraph of the block (the MCB's + 1)
        uint16_t paragraphs;  // its size
        uint16_t owner;
    };

    // One free block from first_mcb up to end_segment (exclusive).
    MemoryArena(Memory& memory, uint16_t first_mcb, uint16_t end_segment);

    // Function 48h: the first free block that fits. On failure returns the
    // DOS error, and `largest` holds the largest free block.
    struct Result {
        uint16_t error = 0;  // 0 on success
        uint16_t segment = 0;
        uint16_t largest = 0;
    };
    Result Allocate(uint16_t paragraphs, uint16_t owner);
    // A block for a program whose PSP is its first paragraph, owned by that
    // PSP, as DOS leaves the block of a program it loads or that stays
    // resident.
    Result AllocateForProgram(uint16_t paragraphs);

    // The allocated block that holds a linear address, if any.
    std::optional<Block> BlockContaining(uint32_t linear) const;

private:
    // Where an MCB keeps its fields.
    static constexpr uint32_t kKindAt = 0;
    static constexpr uint32_t kOwnerAt = 1;
    static constexpr uint32_t kSizeAt = 3;

    bool ReadMcb(uint16_t mcb, char& kind, uint16_t& owner, uint16_t& size) const;
    void WriteMcb(uint16_t mcb, char kind, uint16_t owner, uint16_t size);

    Memory& memory_;
    uint16_t first_mcb_;
};

}  // namespace platform
