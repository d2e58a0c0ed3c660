#pragma once
#include <array>
#include <cstdint>

// The information screen's fixed background: one whole 80x25 colour text
// page, character then attribute for each cell, row after row, exactly as it
// lies at B800:0000. Painting copies it there in one block move; the field
// writes then change characters only, so every value takes the colours of
// the cells it lands on.
extern const std::array<uint8_t, 4000> InfoScreenImage;
