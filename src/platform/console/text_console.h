#pragma once
#include <cstdint>
#include <string_view>

#include "platform/console/text_page.h"
#include "platform/machine/memory.h"

namespace platform {

// The console's view of the text page: a cursor and a current attribute,
// text written at the cursor, the line wrapped at column 80 and the page
// scrolled at row 25, as the BIOS teletype output does.
class TextConsole {
public:
    static constexpr uint8_t kBlank = 0x20;

    explicit TextConsole(Memory& memory) : memory_(memory) {}

    uint8_t attribute() const { return attribute_; }
    void set_attribute(uint8_t attribute) { attribute_ = attribute; }
    TextPosition cursor() const { return cursor_; }

    // The attribute of the cell under the cursor.
    uint8_t AttributeUnderCursor() const;
    // Every cell a blank in the current attribute, the cursor at column 1, row 1.
    void Clear();
    // One character at the cursor; every byte is a glyph, control codes too.
    // Returns true when the cursor wrapped to the next row.
    bool Put(uint8_t character);
    // Carriage return and line feed.
    void LineEnd();

private:
    void NextRow();
    void ScrollUp();

    Memory& memory_;
    uint8_t attribute_ = 0x07;
    TextPosition cursor_;
};

}  // namespace platform
