#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How the host terminal shows an attribute byte (bits 0-3 foreground,
// 4-6 background, 7 blink).
enum class ColourMode : uint8_t {
    kMonochrome,  // NO_COLOR: reverse video for a coloured background, bold for a bright foreground
    kAnsi16,      // the terminal's own 16 colours, so its palette decides the shades
    kTrueColour,  // the exact CGA colours in 24-bit
};

struct Rgb {
    uint8_t red, green, blue;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// The 16 colours of the CGA text modes: 0x00/0x55/0xAA/0xFF levels, with
// brown (6) the one colour whose green is halved.
inline constexpr std::array<Rgb, 16> kCgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The ANSI colour number of CGA colour 0-7: CGA counts blue as 1 and red as
// 4, ANSI the other way round.
inline constexpr std::array<uint8_t, 8> kAnsiFromCga = {0, 4, 2, 6, 1, 5, 3, 7};

// The attribute reduced to what `mode` can tell apart, so that attributes
// that look alike compare equal.
uint8_t ShownAttribute(uint8_t attribute, ColourMode mode);

// Appends the SGR sequence that makes a terminal drawing in `from` (nullopt:
// in a state we do not know) draw in `to`; nothing when they look alike.
void AppendSgr(std::string& out, std::optional<uint8_t> from, uint8_t to, ColourMode mode);

// Room WriteSgr needs: the longest sequence (a reset, two 24-bit colours and
// blink, 43 bytes) and a little slack it may scribble past the end.
inline constexpr size_t kSgrRoom = 64;
// AppendSgr into a buffer with kSgrRoom bytes free at `at`; returns the end
// of what it wrote. For frames, which send one for nearly every cell.
char* WriteSgr(char* at, std::optional<uint8_t> from, uint8_t to, ColourMode mode);

}  // namespace platform
