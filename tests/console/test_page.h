#pragma once
#include <cstdint>

#include "platform/console/text_page.h"

namespace korvane_test {

// A page that holds every character byte and every attribute: cell i has
// character i mod 256 and an attribute that runs through all 256 values in
// another order, so that neighbouring cells differ in both.
inline uint8_t TestPageAttribute(int cell) { return uint8_t(cell * 7 + cell / 256); }

inline platform::TextPage TestPage() {
    platform::TextPage page{};
    for (int i = 0; i < platform::kTextColumns * platform::kTextRows; ++i) {
        page[size_t(i) * 2] = uint8_t(i);
        page[size_t(i) * 2 + 1] = TestPageAttribute(i);
    }
    return page;
}

}  // namespace korvane_test
