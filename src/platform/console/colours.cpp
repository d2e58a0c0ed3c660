#include "platform/console/colours.h"

namespace platform {
namespace {

void AppendNumber(std::string& out, unsigned value) {
    char digits[4];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

// One parameter of the sequence being built, with its separator.
class SgrBuilder {
public:
    explicit SgrBuilder(std::string& out) : out_(out) {}
    void Number(unsigned value) {
        Separate();
        AppendNumber(out_, value);
    }
    void Colour(bool background, uint8_t colour, ColourMode mode) {
        if (mode == ColourMode::kTrueColour) {
            const Rgb rgb = kCgaPalette[colour];
            Number(background ? 48 : 38);
            Number(2);
            Number(rgb.red);
            Number(rgb.green);
            Number(rgb.blue);
        } else if (background) {
            Number(40u + kAnsiFromCga[colour & 7]);
        } else {
            Number((colour & 8 ? 90u : 30u) + kAnsiFromCga[colour & 7]);
        }
    }
    void Finish() {
        if (started_) out_ += 'm';
    }

private:
    void Separate() {
        out_ += started_ ? ";" : "\x1b[";
        started_ = true;
    }
    std::string& out_;
    bool started_ = false;
};

constexpr uint8_t kBlink = 0x80;

}  // namespace

uint8_t ShownAttribute(uint8_t attribute, ColourMode mode) {
    if (mode != ColourMode::kMonochrome) return attribute;
    const uint8_t reverse = (attribute & 0x70) ? 0x70 : 0x00;
    const uint8_t bold = (attribute & 0x08) ? 0x0F : 0x07;
    return uint8_t((attribute & kBlink) | reverse | bold);
}

void AppendSgr(std::string& out, std::optional<uint8_t> from, uint8_t to, ColourMode mode) {
    to = ShownAttribute(to, mode);
    if (from) {
        from = ShownAttribute(*from, mode);
        if (*from == to) return;
    }
    SgrBuilder sgr(out);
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
    const bool blink = (to & kBlink) != 0;
    if (blink != ((was & kBlink) != 0) && (from || blink)) sgr.Number(blink ? 5 : 25);
    sgr.Finish();
}

}  // namespace platform
