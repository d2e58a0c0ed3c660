#include "platform/screenkit/write_plain_at.h"

#include "platform/pc.h"

namespace platform {

namespace {
constexpr uint32_t kTextPage = 0xB8000;
constexpr int kColumns = 80, kRows = 25;
}  // namespace

void WritePlainAt(uint8_t column, uint8_t row, std::string_view text) {
    if (column < 1 || row < 1) return;
    Memory& mem = ThePc().machine.memory();
    int cell = (row - 1) * kColumns + (column - 1);
    for (char c : text) {
        if (cell >= kColumns * kRows) break;
        mem.Write8(kTextPage + uint32_t(cell) * 2, uint8_t(c));
        ++cell;
    }
}

}  // namespace platform
