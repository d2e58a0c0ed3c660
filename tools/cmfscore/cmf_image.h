#pragma once
#include <cstdint>
#include <vector>

#include "score.h"

namespace cmfscore {

// The whole file: header, then the title, composer and remarks texts, then
// the instrument records, then `music` to the end of the file. Overrides are
// written last, over the fields the layout filled in.
std::vector<uint8_t> LayOutCmf(const Score& score, const std::vector<uint8_t>& music);

}  // namespace cmfscore
