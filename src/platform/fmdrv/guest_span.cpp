#include "platform/fmdrv/guest_span.h"

namespace platform {

GuestSpan SpanToBlockEnd(const MemoryArena& arena, FarPtr start) {
    const uint32_t at = start.Linear();
    const std::optional<MemoryArena::Block> block = arena.BlockContaining(at);
    if (!block) return GuestSpan{at, at};
    return GuestSpan{at, (uint32_t(block->segment) << 4) + (uint32_t(block->paragraphs) << 4)};
}

bool SpanReader::ReadVarLen(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte;
        if (!Read(byte)) return false;
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return true;
    }
    // A fourth byte with its high bit set: the quantity is as long as it may be.
    return true;
}

bool SpanReader::Skip(uint32_t count) {
    if (count > end_ - at_) {
        at_ = end_;
        return false;
    }
    at_ += count;
    return true;
}

}  // namespace platform
