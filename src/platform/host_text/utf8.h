#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// How many bytes the UTF-8 character that `lead` begins takes: 1 for
// ASCII, 2 to 4 for the lead byte of a shortest form, 0 for a byte that
// begins none (a continuation byte, C0h, C1h, F5h and above).
constexpr size_t Utf8Length(uint8_t lead) {
    return lead < 0x80                   ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

// The code point's bits that the lead byte of a `length`-byte character holds.
constexpr char32_t Utf8LeadBits(uint8_t lead, size_t length) { return lead & (0x7F >> length); }

}  // namespace platform
