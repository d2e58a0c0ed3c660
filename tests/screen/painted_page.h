#pragma once
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/machine/far_ptr.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "screen/info_screen_image.h"

// The information screen as a test expects to see it, drawn cell by cell
// from the screen's description rather than from the program's tables: one
// ASCII stand-in per cell, and the colours by area.
namespace painted_page {

// Stand-ins: # full block, % dark shade, = medium shade, - light shade,
// ~ middle dot, { } [ ] box corners, _ horizontal edge, | vertical edge,
// > and < the caption marks. Every other character is itself.
inline constexpr std::array<std::string_view, 25> kPicture = {
    "##%%==--~~~~~~~~~~~~~~~~~~~~~~~~~~~~KORVANE~~~~~~~~~~~~~~~~~~~~~~~~~~~~~--==%%##",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%{______> File Info <_____}%%{_______> Sound Blaster Information Box <____}%%%%%",
    "%| Name:                  |%%| Hex I/O Port Address:                      |%%%%%",
    "%| Size:                  |%%| Interrupt Line:                            |%%%%%",
    "%| Drive:                 |%%| Direct Memory Access Channel:              |%%%%%",
    "%| Directory:             |%%| Sound Enviroment Path:                     |%%%%%",
    "%[________________________]%%[____________________________________________]%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%%%{_______________________> Misc. Things <______________________________}%%%%%%",
    "%%%|                                                                     |%%%%%%",
    "%%%|                                                                     |%%%%%%",
    "%%%| Current Date:                                                       |%%%%%%",
    "%%%| Time Ended:                     Press P to Pause And C to Continu   |%%%%%%",
    "%%%| Time Started:                               Playing                 |%%%%%%",
    "%%%| KORVANE Version: 1.00                                               |%%%%%%",
    "%%%[_____________________________________________________________________]%%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "##%%==--~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~--==%%##",
    "                                                                                ",
};

inline uint8_t Glyph(char c) {
    switch (c) {
        case '#': return 0xDB;
        case '%': return 0xB2;
        case '=': return 0xB1;
        case '-': return 0xB0;
        case '~': return 0xFA;
        case '{': return 0xDA;
        case '}': return 0xBF;
        case '[': return 0xC0;
        case ']': return 0xD9;
        case '_': return 0xC4;
        case '|': return 0xB3;
        case '>': return 0xAF;
        case '<': return 0xAE;
        default: return uint8_t(c);
    }
}

// Red on grey for the bars and the three boxes, white on black for the
// last row, blue on grey for the shade everywhere else.
inline uint8_t Colours(int column, int row) {
    auto in = [&](int top, int bottom, int left, int right) {
        return row >= top && row <= bottom && column >= left && column <= right;
    };
    if (row == 25) return 0x0F;
    if (row == 1 || row == 24) return 0x74;
    if (in(4, 9, 2, 27) || in(4, 9, 30, 75) || in(13, 20, 4, 74)) return 0x74;
    return 0x79;
}

constexpr uint32_t kTextPage = 0xB8000;

// The 4000 bytes of a text page, cells addressed from (1, 1).
struct Page {
    std::array<uint8_t, 4000> bytes{};

    static size_t Offset(int column, int row) { return size_t(((row - 1) * 80 + (column - 1)) * 2); }
    uint8_t Character(int column, int row) const { return bytes[Offset(column, row)]; }
    uint8_t Attribute(int column, int row) const { return bytes[Offset(column, row) + 1]; }

    // Characters from (column, row) on, as a plain write puts them: on past
    // column 80, never past the last cell.
    void Put(int column, int row, std::string_view text) {
        size_t cell = Offset(column, row) / 2;
        for (char c : text) {
            if (cell >= 2000) break;
            bytes[cell++ * 2] = uint8_t(c);
        }
    }
};

inline Page Picture() {
    Page page;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            page.bytes[Page::Offset(column, row)] = Glyph(kPicture[row - 1][column - 1]);
            page.bytes[Page::Offset(column, row) + 1] = Colours(column, row);
        }
    }
    return page;
}

// What the painting step does: one block move of the image to B800:0000.
inline void Paint() { platform::Move(InfoScreenImage, platform::FarPtr{0xB800, 0}); }

inline Page ReadPage(const platform::Pc& pc) {
    Page page;
    for (size_t i = 0; i < page.bytes.size(); ++i) page.bytes[i] = pc.machine.memory().Read8(uint32_t(kTextPage + i));
    return page;
}

// The cells where two pages differ, a few of them, as readable text; empty
// when they agree.
inline std::string Differences(const Page& expected, const Page& actual) {
    std::ostringstream out;
    int shown = 0, total = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const size_t at = Page::Offset(column, row);
            if (expected.bytes[at] == actual.bytes[at] && expected.bytes[at + 1] == actual.bytes[at + 1]) continue;
            ++total;
            if (shown < 12) {
                ++shown;
                out << std::hex << "(" << std::dec << column << ", " << row << std::hex << "): expected 0x"
                    << int(expected.bytes[at]) << "/0x" << int(expected.bytes[at + 1]) << ", found 0x"
                    << int(actual.bytes[at]) << "/0x" << int(actual.bytes[at + 1]) << "\n";
            }
        }
    }
    if (total > shown) out << std::dec << total << " cells differ in all\n";
    return out.str();
}

}  // namespace painted_page
