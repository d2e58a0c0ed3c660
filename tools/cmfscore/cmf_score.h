#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmfscore {

// A compiled song: the bytes of a CMF file, or one line saying which score
// line is wrong and why (then `bytes` is empty).
struct Result {
    std::vector<uint8_t> bytes;
    std::string error;
};

// Compiles the text of a score (the format is described in README.md).
Result CompileScore(std::string_view text);

}  // namespace cmfscore
