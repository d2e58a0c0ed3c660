#include "platform/console/text_console.h"

namespace platform {
namespace {
constexpr uint32_t kPageAddress = kTextPage.Linear();
constexpr size_t kRowBytes = size_t(kTextColumns) * 2;
}  // namespace

uint8_t TextConsole::AttributeUnderCursor() const {
    return memory_.Read8(kPageAddress + uint32_t(CellOffset(cursor_.column, cursor_.row)) + 1);
}

void TextConsole::Clear() {
    for (size_t at = 0; at < kTextPageBytes; at += 2) {
        memory_.Write8(kPageAddress + uint32_t(at), kBlank);
        memory_.Write8(kPageAddress + uint32_t(at) + 1, attribute_);
    }
    cursor_ = {};
}

bool TextConsole::Put(uint8_t character) {
    const uint32_t at = kPageAddress + uint32_t(CellOffset(cursor_.column, cursor_.row));
    memory_.Write8(at, character);
    memory_.Write8(at + 1, attribute_);
    if (++cursor_.column <= kTextColumns) return false;
    cursor_.column = 1;
    NextRow();
    return true;
}

void TextConsole::LineEnd() {
    cursor_.column = 1;
    NextRow();
}

void TextConsole::NextRow() {
    if (cursor_.row < kTextRows) {
        ++cursor_.row;
    } else {
        ScrollUp();
    }
}

// The rows move up one; the new bottom row is blank in the current attribute.
void TextConsole::ScrollUp() {
    TextPage page;
    memory_.CopyOut(kPageAddress, page);
    memory_.CopyIn(kPageAddress, std::span<const uint8_t>(page).subspan(kRowBytes));
    const uint32_t last_row = kPageAddress + uint32_t(kTextPageBytes - kRowBytes);
    for (size_t i = 0; i < kRowBytes; i += 2) {
        memory_.Write8(last_row + uint32_t(i), kBlank);
        memory_.Write8(last_row + uint32_t(i) + 1, attribute_);
    }
}

}  // namespace platform
