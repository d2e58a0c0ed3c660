#include "screen/info_screen_image.h"

#include <string_view>

namespace {

// Attributes: background in the high nibble, foreground in the low one.
constexpr uint8_t kRedOnGrey = 0x74;     // bars, boxes, captions, labels
constexpr uint8_t kBlueOnGrey = 0x79;    // the shaded background
constexpr uint8_t kWhiteOnBlack = 0x0F;  // the bottom row

// Code page 437 glyphs.
constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kDarkShade = 0xB2;
constexpr uint8_t kMediumShade = 0xB1;
constexpr uint8_t kLightShade = 0xB0;
constexpr uint8_t kMiddleDot = 0xFA;
constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;
constexpr uint8_t kCaptionOpen = 0xAF;   // »
constexpr uint8_t kCaptionClose = 0xAE;  // «

constexpr int kColumns = 80, kRows = 25;

// A rectangle of cells, all one character in one attribute.
struct Area {
    int first_row, last_row, first_column, last_column;
    uint8_t character, attribute;
};

// The whole page. The bars and boxes start as blanks in their colours and
// are drawn over below.
constexpr Area kPage[] = {
    {1, 1, 1, 80, ' ', kRedOnGrey},  // title bar
    {2, 3, 1, 80, kDarkShade, kBlueOnGrey},
    {4, 9, 1, 1, kDarkShade, kBlueOnGrey},
    {4, 9, 2, 27, ' ', kRedOnGrey},  // box "File Info"
    {4, 9, 28, 29, kDarkShade, kBlueOnGrey},
    {4, 9, 30, 75, ' ', kRedOnGrey},  // box "Sound Blaster Information Box"
    {4, 9, 76, 80, kDarkShade, kBlueOnGrey},
    {10, 12, 1, 80, kDarkShade, kBlueOnGrey},
    {13, 20, 1, 3, kDarkShade, kBlueOnGrey},
    {13, 20, 4, 74, ' ', kRedOnGrey},  // box "Misc. Things"
    {13, 20, 75, 80, kDarkShade, kBlueOnGrey},
    {21, 23, 1, 80, kDarkShade, kBlueOnGrey},
    {24, 24, 1, 80, ' ', kRedOnGrey},  // bottom bar
    {25, 25, 1, 80, ' ', kWhiteOnBlack},
};

// The title bar and the bottom bar share their runs: from each end a full
// block, then dark, medium and light shade, two cells a step, and middle
// dots between the ramps.
struct Run {
    int first_column, last_column;
    uint8_t character;
};
constexpr int kBarRows[] = {1, 24};
constexpr Run kBar[] = {
    {1, 2, kFullBlock},    {3, 4, kDarkShade},     {5, 6, kMediumShade}, {7, 8, kLightShade},  {9, 72, kMiddleDot},
    {73, 74, kLightShade}, {75, 76, kMediumShade}, {77, 78, kDarkShade}, {79, 80, kFullBlock},
};

// A single-line box whose caption opens with » in `caption_column`.
struct Box {
    int left, right, top, bottom;
    std::string_view caption;
    int caption_column;
};
constexpr Box kBoxes[] = {
    {2, 27, 4, 9, "File Info", 9},
    {30, 75, 4, 9, "Sound Blaster Information Box", 38},
    {4, 74, 13, 20, "Misc. Things", 28},
};

// Texts over cells whose attribute the page already gives.
struct Text {
    int column, row;
    std::string_view text;
};
constexpr Text kTexts[] = {
    {37, 1, "KORVANE"},
    {4, 5, "Name:"},
    {4, 6, "Size:"},
    {4, 7, "Drive:"},
    {4, 8, "Directory:"},
    {32, 5, "Hex I/O Port Address:"},
    {32, 6, "Interrupt Line:"},
    {32, 7, "Direct Memory Access Channel:"},
    {32, 8, "Sound Enviroment Path:"},
    {6, 16, "Current Date:"},
    {6, 17, "Time Ended:"},
    {38, 17, "Press P to Pause And C to Continu"},
    {6, 18, "Time Started:"},
    {50, 18, "Playing"},
    {6, 19, "KORVANE Version: 1.00"},
};

using Image = std::array<uint8_t, kColumns * kRows * 2>;

constexpr size_t CellOffset(int column, int row) { return size_t(((row - 1) * kColumns + (column - 1)) * 2); }

constexpr void PutCharacter(Image& image, int column, int row, uint8_t character) {
    image[CellOffset(column, row)] = character;
}

constexpr void PutText(Image& image, int column, int row, std::string_view text) {
    for (char c : text) PutCharacter(image, column++, row, uint8_t(c));
}

constexpr void DrawBox(Image& image, const Box& box) {
    for (int column = box.left + 1; column < box.right; ++column) {
        PutCharacter(image, column, box.top, kHorizontal);
        PutCharacter(image, column, box.bottom, kHorizontal);
    }
    for (int row = box.top + 1; row < box.bottom; ++row) {
        PutCharacter(image, box.left, row, kVertical);
        PutCharacter(image, box.right, row, kVertical);
    }
    PutCharacter(image, box.left, box.top, kTopLeft);
    PutCharacter(image, box.right, box.top, kTopRight);
    PutCharacter(image, box.left, box.bottom, kBottomLeft);
    PutCharacter(image, box.right, box.bottom, kBottomRight);

    int column = box.caption_column;
    PutCharacter(image, column++, box.top, kCaptionOpen);
    PutCharacter(image, column++, box.top, ' ');
    PutText(image, column, box.top, box.caption);
    column += int(box.caption.size());
    PutCharacter(image, column++, box.top, ' ');
    PutCharacter(image, column, box.top, kCaptionClose);
}

constexpr Image ComposeInfoScreenImage() {
    Image image{};
    for (const Area& area : kPage) {
        for (int row = area.first_row; row <= area.last_row; ++row) {
            for (int column = area.first_column; column <= area.last_column; ++column) {
                image[CellOffset(column, row)] = area.character;
                image[CellOffset(column, row) + 1] = area.attribute;
            }
        }
    }
    for (int row : kBarRows) {
        for (const Run& run : kBar) {
            for (int column = run.first_column; column <= run.last_column; ++column) {
                PutCharacter(image, column, row, run.character);
            }
        }
    }
    for (const Box& box : kBoxes) DrawBox(image, box);
    for (const Text& text : kTexts) PutText(image, text.column, text.row, text.text);
    return image;
}

}  // namespace

// Composed while the program is built; nothing of it runs at start-up.
constinit const std::array<uint8_t, 4000> InfoScreenImage = ComposeInfoScreenImage();
