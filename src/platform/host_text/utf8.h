#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// How many bytes the UTF-8 character that `lead` begins takes: 1 for
// ASCII, 2 to 4 for the lead byte of a shortest form, 0 for a byte that
// begins none (a continuation byte, C0h, C1h, F5h and above).
constexpr size_t Utf8Length(uint8_t lead) {
    return lead < 0x80                    ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

// Whether `byte` may stand at `index` (1 to 3) of the character `lead`
// begins, in its shortest form: any continuation byte 80h-BFh, but after
// E0h and F0h only those that leave no shorter form possible, after EDh
// none that would make a surrogate, and after F4h none past U+10FFFF.
constexpr bool Utf8Continues(uint8_t lead, size_t index, uint8_t byte) {
    if (index > 1) return (byte & 0xC0) == 0x80;
    const uint8_t lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    return byte >= lowest && byte <= highest;
}

// The code point's bits that the lead byte of a `length`-byte character holds.
constexpr char32_t Utf8LeadBits(uint8_t lead, size_t length) { return lead & (0x7F >> length); }

}  // namespace platform
