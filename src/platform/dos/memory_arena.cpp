/*
 * Hands out paragraphs of emulated memory by walking a chain of headers stored in that same
 * memory. No copy of the chain is kept here: each walk starts at first_mcb_ and steps to mcb + 1 +
 * size until it has its answer, meets a 'Z' header, or finds a kind byte that is neither 'M' nor
 * 'Z'. A program that overwrites a header therefore changes what the next call finds.
 */
#include "platform/dos/memory_arena.h"

#include <algorithm>

#include "platform/dos/dos_errors.h"

namespace platform {

MemoryArena::MemoryArena(Memory& memory, uint16_t first_mcb, uint16_t end_segment)
    : memory_(memory), first_mcb_(first_mcb) {
    // The header itself takes one paragraph, so 1000h to A000h leaves 8FFFh; end_segment must lie
    // above first_mcb or the size wraps.
    WriteMcb(first_mcb, 'Z', kOwnerFree, uint16_t(end_segment - first_mcb - 1));
}

bool MemoryArena::ReadMcb(uint16_t mcb, char& kind, uint16_t& owner, uint16_t& size) const {
    const uint32_t at = uint32_t(mcb) << 4;
    kind = char(memory_.Read8(at + kKindAt));
    owner = memory_.Read16(at + kOwnerAt);
    size = memory_.Read16(at + kSizeAt);
    return kind == 'M' || kind == 'Z';
}

void MemoryArena::WriteMcb(uint16_t mcb, char kind, uint16_t owner, uint16_t size) {
    const uint32_t at = uint32_t(mcb) << 4;
    memory_.Fill(at, 16, 0);
    memory_.Write8(at + kKindAt, uint8_t(kind));
    memory_.Write16(at + kOwnerAt, owner);
    memory_.Write16(at + kSizeAt, size);
}

MemoryArena::Result MemoryArena::Allocate(uint16_t paragraphs, uint16_t owner) {
    Result result;
    uint16_t mcb = first_mcb_;
    for (;;) {
        char kind;
        uint16_t block_owner, size;
        if (!ReadMcb(mcb, kind, block_owner, size)) {
            result.error = kArenaTrashed;
            return result;
        }
        if (block_owner == kOwnerFree) {
            // Join the free blocks that follow, as DOS does while it searches.
            while (kind == 'M') {
                const uint16_t next = uint16_t(mcb + 1 + size);
                char next_kind;
                uint16_t next_owner, next_size;
                if (!ReadMcb(next, next_kind, next_owner, next_size) || next_owner != kOwnerFree) break;
                kind = next_kind;
                // The absorbed header's own paragraph becomes usable, hence the extra 1.
                size = uint16_t(size + 1 + next_size);
                WriteMcb(mcb, kind, kOwnerFree, size);
            }
            if (size >= paragraphs) {
                if (size > paragraphs) {
                    // Taking 4 of 10h paragraphs at header 1000h puts a free header at 1005h with
                    // size 0Bh, so the chain still ends at 1011h. The remainder inherits the old
                    // kind, keeping a 'Z' last.
                    WriteMcb(uint16_t(mcb + 1 + paragraphs), kind, kOwnerFree, uint16_t(size - paragraphs - 1));
                    kind = 'M';
                }
                WriteMcb(mcb, kind, owner, paragraphs);
                result.segment = uint16_t(mcb + 1);
                return result;
            }
            result.largest = std::max(result.largest, size);
        }
        if (kind == 'Z') break;
        mcb = uint16_t(mcb + 1 + size);
    }
    result.error = kInsufficientMemory;
    return result;
}

MemoryArena::Result MemoryArena::AllocateForProgram(uint16_t paragraphs) {
    const Result result = Allocate(paragraphs, kOwnerDos);
    // The owner is the block's own segment, known only once Allocate has chosen it; kOwnerDos
    // marks the block as taken until then.
    if (result.error == 0) memory_.Write16((uint32_t(result.segment - 1) << 4) + kOwnerAt, result.segment);
    return result;
}

std::optional<MemoryArena::Block> MemoryArena::BlockContaining(uint32_t linear) const {
    uint16_t mcb = first_mcb_;
    for (;;) {
        char kind;
        uint16_t owner, size;
        if (!ReadMcb(mcb, kind, owner, size)) return std::nullopt;
        const uint32_t start = (uint32_t(mcb) + 1) << 4;
        const uint32_t end = start + (uint32_t(size) << 4);
        if (linear >= start && linear < end) {
            if (owner == kOwnerFree) return std::nullopt;
            return Block{uint16_t(mcb + 1), size, owner};
        }
        // Blocks ascend, so an address below this start lies in a header or before the arena.
        if (kind == 'Z' || linear < start) return std::nullopt;
        mcb = uint16_t(mcb + 1 + size);
    }
}

}  // namespace platform
