#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/pstring.h"

namespace platform {

// The screen kit's plain write on the whole display: the characters of
// `text` go into consecutive cells of the colour text page from (column,
// row) on, 1-based, past column 80 on at column 1 of the next row. No
// attribute changes, the cursor does not move, and nothing is written past
// the last cell of the page.
void WritePlainAt(uint8_t column, uint8_t row, std::string_view text);
template <size_t N>
void WritePlainAt(uint8_t column, uint8_t row, const PString<N>& text) {
    WritePlainAt(column, row, text.view());
}

}  // namespace platform
