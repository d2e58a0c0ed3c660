#pragma once
#include <array>
#include <cstdint>

#include "platform/machine/far_ptr.h"

namespace platform {

// The colour text page: 25 rows of 80 cells at B800:0000, each cell a
// character byte then an attribute byte.
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr size_t kTextPageBytes = size_t(kTextColumns) * kTextRows * 2;
inline constexpr FarPtr kTextPage{0xB800, 0x0000};

using TextPage = std::array<uint8_t, kTextPageBytes>;

// Bit 7 of an attribute byte: the character blinks (bits 0-3 are the
// foreground, 4-6 the background).
inline constexpr uint8_t kBlinkBit = 0x80;

// A position on the page, column 1-80 and row 1-25.
struct TextPosition {
    int column = 1;
    int row = 1;
    friend constexpr bool operator==(TextPosition, TextPosition) = default;
};

inline constexpr size_t CellOffset(int column, int row) {
    return (size_t(row - 1) * kTextColumns + size_t(column - 1)) * 2;
}

}  // namespace platform
