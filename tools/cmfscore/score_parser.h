#pragma once
#include <string_view>

#include "score.h"

namespace cmfscore {

// Reads the statements of a score; throws ScoreError naming the first bad line.
Score ParseScore(std::string_view text);

}  // namespace cmfscore
