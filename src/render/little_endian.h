#pragma once
#include <cstdint>
#include <string>

namespace render {

// The chip-music formats keep their numbers in the PC's own byte order,
// least significant byte first, whatever the host's order.

inline void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(uint8_t(value >> (8 * i)));
}

inline void PutLittleEndian32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char(uint8_t(value >> (8 * i)));
}

}  // namespace render
