#pragma once
#include <string>
#include <string_view>

namespace platform {

// Text from outside (a setting, a library's error, a path) made safe to put
// on the user's terminal: control characters become '?', so none can move
// the cursor or change the terminal's state.
inline std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
}

}  // namespace platform
