#include "render/song_header.h"

#include "platform/code_page/cp437.h"
#include "platform/fmdrv/fmdrv.h"

namespace render {
namespace {

// Header texts are code page 437 bytes, drawn as the display would draw
// them: no byte reaches the terminal as a control code, and a file's junk
// there is cut short.
constexpr size_t kLongestText = 80;

uint16_t Word(const platform::Memory& memory, const LoadedSong& song, uint32_t field) {
    return memory.Read16(song.block.Linear() + field);
}

// The ASCIIZ text at the header word `field`, up to the instrument table.
std::string Field(const platform::Memory& memory, const LoadedSong& song, uint32_t field) {
    const uint32_t offset = Word(memory, song, field);
    const uint32_t limit = Word(memory, song, platform::CmfLayout::kInstrumentOffset);
    std::string text;
    for (uint32_t i = offset; offset != 0 && i < limit && text.size() < kLongestText; ++i) {
        const uint8_t c = memory.Read8(song.block.Linear() + i);
        if (c == 0) break;
        text += char(c);
    }
    std::string shown;
    platform::AppendCp437(shown, text);
    return shown;
}

}  // namespace

SongHeader ReadSongHeader(const platform::Memory& memory, const LoadedSong& song) {
    using platform::CmfLayout;
    return SongHeader{Field(memory, song, CmfLayout::kTitleOffset), Field(memory, song, CmfLayout::kComposerOffset),
                      Field(memory, song, CmfLayout::kRemarksOffset)};
}

}  // namespace render
