#pragma once
#include <cstdint>
#include <vector>

#include "score.h"

namespace cmfscore {

// The music block: one track of delta-timed events, ending with FF 2F 00
// unless the score leaves it out. At one tick the order is: note-offs of
// earlier notes, then the other events in score order, then note-ons in score
// order, then the note-offs of notes of length 0.
std::vector<uint8_t> EncodeMusic(const Score& score);

// Appends `value` (at most kMaxTick) as a MIDI variable-length quantity.
void AppendQuantity(std::vector<uint8_t>& out, uint32_t value);

}  // namespace cmfscore
