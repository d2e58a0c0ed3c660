#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/host_text/utf8.h"

namespace platform {

// Text from outside (a setting, a library's error, a path) made safe to put
// on the user's terminal: control characters become '?', so none can move
// the cursor or change the terminal's state. That is the C0 controls and
// DEL, and the C1 controls 80h-9Fh both as UTF-8 (U+0080-U+009F) and as
// the raw bytes a terminal in an 8-bit mode reads as controls; the rest of
// a character in UTF-8's shortest form, whose bytes past the first may be
// 80h-9Fh, stays.
inline std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8Length(lead);  // 0 for a byte that begins no character
        bool whole = length > 1 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k)
            whole = Utf8Continues(lead, k, static_cast<unsigned char>(text[i + k]));
        if (whole) {
            const bool c1 = lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            out += c1 ? std::string_view("?") : text.substr(i, length);
            i += length;
            continue;
        }
        out += lead < 0x20 || (lead >= 0x7F && lead < 0xA0) ? '?' : char(lead);
        ++i;
    }
    return out;
}

}  // namespace platform
