#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/runtime/pstring.h"

namespace platform {

// The program's console, as its language's screen unit offers it. Each call
// acts on the console the current PC was given (host_console.h).

// Every cell a blank in the current attribute; the cursor to column 1, row 1.
void ClrScr();
// Foreground 0-15; a value of 16 or more also sets the blink bit.
void TextColor(uint8_t foreground);
// Background 0-7.
void TextBackground(uint8_t background);
// The current attribute.
uint8_t TextAttr();
// Text at the cursor in the current attribute: every byte a glyph, the line
// wrapped at column 80 and the page scrolled at row 25.
void Write(std::string_view text);
// Write, then the line end (carriage return, line feed).
void WriteLine(std::string_view text = {});
template <size_t N>
void Write(const PString<N>& text) {
    Write(text.view());
}
template <size_t N>
void WriteLine(const PString<N>& text) {
    WriteLine(text.view());
}
// Whether a key can be read without waiting; never waits itself.
bool KeyPressed();
// The next key, waiting for one: an extended key reads as 0, then its scan
// code. 0 when the keyboard is gone and no key can come.
char ReadKey();

}  // namespace platform
