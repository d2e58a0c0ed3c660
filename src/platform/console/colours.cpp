#include "platform/console/colours.h"

#include <charconv>
#include <cstring>

#include "platform/console/text_page.h"

namespace platform {
namespace {

// Decimal digits of a parameter (at most 3) at `at`; returns the end.
char* PutDecimal(char* at, unsigned value) { return std::to_chars(at, at + 3, value).ptr; }

void AppendNumber(std::string& out, unsigned value) {
    char digits[4];
    out.append(digits, PutDecimal(digits, value));
}

// The SGR parameters of each colour, spelled once: a frame may need them
// for every cell.
struct Spelled {
    char bytes[16];  // "38;2;255;255;255" at most
    uint8_t length;
};
struct ColourParameters {
    std::array<Spelled, 16> foreground;
    std::array<Spelled, 8> background;
};

ColourParameters SpellColours(bool true_colour) {
    ColourParameters p;
    for (unsigned colour = 0; colour < 16; ++colour) {
        for (const bool background : {false, true}) {
            if (background && colour >= 8) continue;
            std::string text;
            if (true_colour) {
                const Rgb rgb = kCgaPalette[colour];
                text = background ? "48;2;" : "38;2;";
                AppendNumber(text, rgb.red);
                text += ';';
                AppendNumber(text, rgb.green);
                text += ';';
                AppendNumber(text, rgb.blue);
            } else if (background) {
                AppendNumber(text, 40u + kAnsiFromCga[colour]);
            } else {
                AppendNumber(text, (colour & 8 ? 90u : 30u) + kAnsiFromCga[colour & 7]);
            }
            Spelled& spelled = background ? p.background[colour] : p.foreground[colour];
            text.copy(spelled.bytes, sizeof spelled.bytes);
            spelled.length = uint8_t(text.size());
        }
    }
    return p;
}

const ColourParameters& ParametersFor(ColourMode mode) {
    static const ColourParameters ansi = SpellColours(false), rgb = SpellColours(true);
    return mode == ColourMode::kTrueColour ? rgb : ansi;
}

// The sequence being built, one parameter at a time, straight into the
// caller's buffer.
class SgrBuilder {
public:
    explicit SgrBuilder(char* at) : start_(at), at_(at) {}
    void Number(unsigned value) {
        Separate();
        at_ = PutDecimal(at_, value);
    }
    void Colour(bool background, uint8_t colour, ColourMode mode) {
        const ColourParameters& p = ParametersFor(mode);
        const Spelled& text = background ? p.background[colour & 7] : p.foreground[colour & 15];
        Separate();
        // A whole fixed-size copy, which compiles to a few moves; only `length` counts.
        std::memcpy(at_, text.bytes, sizeof text.bytes);
        at_ += text.length;
    }
    char* Finish() {
        if (at_ != start_) *at_++ = 'm';
        return at_;
    }

private:
    void Separate() {
        if (at_ == start_) {
            *at_++ = '\x1b';
            *at_++ = '[';
        } else {
            *at_++ = ';';
        }
    }
    char* const start_;
    char* at_;
};

}  // namespace

uint8_t ShownAttribute(uint8_t attribute, ColourMode mode) {
    if (mode != ColourMode::kMonochrome) return attribute;
    const uint8_t reverse = (attribute & 0x70) ? 0x70 : 0x00;
    const uint8_t bold = (attribute & 0x08) ? 0x0F : 0x07;
    return uint8_t((attribute & kBlinkBit) | reverse | bold);
}

void AppendSgr(std::string& out, std::optional<uint8_t> from, uint8_t to, ColourMode mode) {
    char bytes[kSgrRoom];
    out.append(bytes, size_t(WriteSgr(bytes, from, to, mode) - bytes));
}

char* WriteSgr(char* at, std::optional<uint8_t> from, uint8_t to, ColourMode mode) {
    to = ShownAttribute(to, mode);
    if (from) {
        from = ShownAttribute(*from, mode);
        if (*from == to) return at;
    }
    SgrBuilder sgr(at);
    // From an unknown state everything is set after a reset.
    const uint8_t was = from ? *from : uint8_t(~to);
    if (!from) sgr.Number(0);
    if (mode == ColourMode::kMonochrome) {
        const bool bold = (to & 0x0F) == 0x0F, reverse = (to & 0x70) != 0;
        if (bold != ((was & 0x0F) == 0x0F) && (from || bold)) sgr.Number(bold ? 1 : 22);
        if (reverse != ((was & 0x70) != 0) && (from || reverse)) sgr.Number(reverse ? 7 : 27);
    } else {
        if ((to & 0x0F) != (was & 0x0F)) sgr.Colour(false, to & 0x0F, mode);
        if ((to & 0x70) != (was & 0x70)) sgr.Colour(true, (to >> 4) & 7, mode);
    }
    const bool blink = (to & kBlinkBit) != 0;
    if (blink != ((was & kBlinkBit) != 0) && (from || blink)) sgr.Number(blink ? 5 : 25);
    return sgr.Finish();
}

}  // namespace platform
