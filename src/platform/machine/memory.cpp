#include "platform/machine/memory.h"

#include <algorithm>
#include <cstring>

namespace platform {

void Memory::CopyIn(uint32_t linear, std::span<const uint8_t> src) {
    linear &= kMask;
    size_t done = 0;
    while (done < src.size()) {
        size_t n = std::min<size_t>(src.size() - done, kAddressSpace - linear);
        std::memcpy(&bytes_[linear], src.data() + done, n);
        done += n;
        linear = 0;
    }
}

void Memory::CopyOut(uint32_t linear, std::span<uint8_t> dst) const {
    linear &= kMask;
    size_t done = 0;
    while (done < dst.size()) {
        size_t n = std::min<size_t>(dst.size() - done, kAddressSpace - linear);
        std::memcpy(dst.data() + done, &bytes_[linear], n);
        done += n;
        linear = 0;
    }
}

void Memory::Fill(uint32_t linear, size_t count, uint8_t v) {
    linear &= kMask;
    while (count > 0) {
        size_t n = std::min<size_t>(count, kAddressSpace - linear);
        std::memset(&bytes_[linear], v, n);
        count -= n;
        linear = 0;
    }
}

}  // namespace platform
