#include "platform/console/key_decoder.h"

#include <array>

#include "platform/code_page/cp437.h"
#include "platform/host_text/utf8.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kLongestSequence = 32;

// The BIOS scan codes of a gray or function key, plain and with each
// modifier. Shift leaves the gray keys' codes alone.
struct ScanCodes {
    uint8_t normal, shift, ctrl, alt;
};

enum PcKey : uint8_t {
    kHome,
    kUp,
    kPgUp,
    kLeft,
    kRight,
    kEnd,
    kDown,
    kPgDn,
    kIns,
    kDel,
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kF11,
    kF12,
    kNoKey
};

// clang-format off
constexpr std::array<ScanCodes, kNoKey> kScanCodes = {{
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};

// Alt+a to Alt+z: the scan codes of the letter keys, row by row of the keyboard.
constexpr std::array<uint8_t, 26> kAltLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
// clang-format on

constexpr uint8_t kAltDigitOne = 0x78;  // Alt+1 to Alt+9, then Alt+0, Alt+- and Alt+=
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kCtrlAt = 0x03;  // Ctrl+@ (Ctrl+Space), a NUL from the terminal

// Key number N of "ESC [ N ~".
PcKey TildeKey(int n) {
    switch (n) {
        case 1:
        case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4:
        case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return PcKey(kF1 + (n - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return PcKey(kF6 + (n - 17));
        case 23:
        case 24: return PcKey(kF11 + (n - 23));
        default: return kNoKey;
    }
}

// The key of a final byte that names it alone (CSI or SS3).
PcKey FinalKey(char final) {
    switch (final) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S': return PcKey(kF1 + (final - 'P'));
        default: return kNoKey;
    }
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
KeyCode WithModifiers(PcKey key, int parameter, bool alt_prefix) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    const ScanCodes& codes = kScanCodes[key];
    uint8_t scan = codes.normal;
    if (alt_prefix || (bits & 0x0A)) {
        scan = codes.alt;
    } else if (bits & 0x04) {
        scan = codes.ctrl;
    } else if (bits & 0x01) {
        scan = codes.shift;
    }
    return KeyCode(kExtendedKey + scan);
}

std::optional<uint8_t> AltScanCode(char c) {
    if (c >= 'a' && c <= 'z') return kAltLetters[size_t(c - 'a')];
    if (c >= 'A' && c <= 'Z') return kAltLetters[size_t(c - 'A')];
    if (c >= '1' && c <= '9') return uint8_t(kAltDigitOne + (c - '1'));
    if (c == '0') return uint8_t(kAltDigitOne + 9);
    if (c == '-') return uint8_t(kAltDigitOne + 10);
    if (c == '=') return uint8_t(kAltDigitOne + 11);
    return std::nullopt;
}

struct Parsed {
    enum Kind { kKey, kDrop, kNeedMore } kind;
    size_t length = 0;
    KeyCode key = 0;
};

Parsed Found(KeyCode key, size_t length) { return {Parsed::kKey, length, key}; }
Parsed Drop(size_t length) { return {Parsed::kDrop, length, 0}; }
Parsed NeedMore() { return {Parsed::kNeedMore, 0, 0}; }

// A control sequence after its introducer ("ESC [" or "ESC O"), which
// takes `intro` bytes: parameter bytes, then intermediates, then one final
// byte.
Parsed ParseSequence(std::string_view in, size_t intro, bool ss3, bool alt_prefix, bool final_call) {
    size_t at = intro;
    while (at < in.size() && in[at] >= 0x30 && in[at] <= 0x3F) ++at;
    const size_t parameters_end = at;
    while (at < in.size() && in[at] >= 0x20 && in[at] <= 0x2F) ++at;
    if (at >= in.size()) {
        if (at > kLongestSequence) return Drop(at);
        return final_call ? Drop(in.size()) : NeedMore();
    }
    const char final = in[at];
    if (final < 0x40 || final > 0x7E) return Drop(at);  // broken off: drop what came so far
    const size_t length = at + 1;
    if (parameters_end != at) return Drop(length);  // intermediates: nothing of a keyboard's

    const std::string_view parameters = in.substr(intro, parameters_end - intro);
    if (!parameters.empty() && parameters[0] >= '<') return Drop(length);  // private replies
    int numbers[2] = {0, 0};
    int count = 0;
    for (char c : parameters) {
        if (c == ';') {
            if (++count >= 2) break;
        } else if (c >= '0' && c <= '9' && numbers[count] < 1000) {
            numbers[count] = numbers[count] * 10 + (c - '0');
        }
    }
    if (!ss3 && final == '~') {
        const PcKey key = TildeKey(numbers[0]);
        if (key == kNoKey) return Drop(length);
        return Found(WithModifiers(key, numbers[1], alt_prefix), length);
    }
    if (!ss3 && final == 'Z') return Found(KeyCode(kExtendedKey + kShiftTab), length);
    const PcKey key = FinalKey(final);
    if (key == kNoKey) return Drop(length);
    // "ESC [ 1 ; 5 A" carries the modifier second; "ESC O 2 P" alone.
    const int modifier = count >= 1 ? numbers[1] : numbers[0];
    return Found(WithModifiers(key, modifier, alt_prefix), length);
}

// What follows an Escape, which is in[0].
Parsed ParseEscape(std::string_view in, bool final_call) {
    if (in.size() < 2) return final_call ? Found(kEsc, 1) : NeedMore();
    const char second = in[1];
    const bool alt_prefix = second == char(kEsc);
    const std::string_view rest = alt_prefix ? in.substr(1) : in;
    if (alt_prefix && rest.size() < 2) return final_call ? Found(kEsc, 1) : NeedMore();
    const char introducer = rest[1];
    if (introducer == '[' || introducer == 'O') {
        const size_t offset = alt_prefix ? 1 : 0;
        if (rest.size() < 3) {
            if (!final_call) return NeedMore();
            // Escape then the letter, typed apart: Alt+O is a key, Alt+[ none.
            if (!alt_prefix && introducer == 'O') return Found(KeyCode(kExtendedKey + *AltScanCode('O')), 2);
            return Found(kEsc, 1);
        }
        Parsed parsed;
        if (introducer == '[' && rest[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A to E
            if (rest.size() < 4) return final_call ? Drop(in.size()) : NeedMore();
            const char letter = rest[3];
            parsed = (letter >= 'A' && letter <= 'E')
                         ? Found(WithModifiers(PcKey(kF1 + (letter - 'A')), 0, alt_prefix), 4)
                         : Drop(4);
        } else {
            parsed = ParseSequence(rest, 2, introducer == 'O', alt_prefix, final_call);
        }
        if (parsed.kind != Parsed::kNeedMore) parsed.length += offset;
        return parsed;
    }
    if (alt_prefix) return Found(kEsc, 1);  // Escape pressed twice
    if (const auto scan = AltScanCode(second)) return Found(KeyCode(kExtendedKey + *scan), 2);
    return Found(kEsc, 1);
}

// A UTF-8 character from a terminal that types in UTF-8.
Parsed ParseUtf8(std::string_view in, bool final_call) {
    const uint8_t lead = uint8_t(in[0]);
    const size_t length = Utf8Length(lead);
    if (length < 2) return Drop(1);
    char32_t code_point = Utf8LeadBits(lead, length);
    for (size_t i = 1; i < length; ++i) {
        if (i >= in.size()) return final_call ? Drop(in.size()) : NeedMore();
        const uint8_t next = uint8_t(in[i]);
        if (!Utf8Continues(lead, i, next)) return Drop(i);
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (const auto byte = Cp437FromUnicode(code_point)) return Found(*byte, length);
    return Drop(length);
}

Parsed ParseOne(std::string_view in, bool final_call) {
    const uint8_t first = uint8_t(in[0]);
    if (first == kEsc) return ParseEscape(in, final_call);
    if (first >= 0x80) return ParseUtf8(in, final_call);
    if (first == 0x00) return Found(KeyCode(kExtendedKey + kCtrlAt), 1);
    if (first == 0x7F) return Found(0x08, 1);  // Backspace
    return Found(first, 1);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, TimePoint now) {
    if (bytes.empty()) return;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_ += bytes;
    last_feed_ = now;
}

void KeyDecoder::Close() { closed_ = true; }

std::optional<KeyCode> KeyDecoder::Next(TimePoint now) {
    waiting_ = false;
    const bool final_call = closed_ || now - last_feed_ >= kEscapeWait;
    while (start_ < buffer_.size()) {
        const Parsed parsed = ParseOne(std::string_view(buffer_).substr(start_), final_call);
        if (parsed.kind == Parsed::kNeedMore) {
            waiting_ = true;
            return std::nullopt;
        }
        start_ += parsed.length;
        if (parsed.kind == Parsed::kKey) return parsed.key;
    }
    return std::nullopt;
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::Deadline() const {
    if (!waiting_) return std::nullopt;
    return last_feed_ + kEscapeWait;
}

}  // namespace platform
