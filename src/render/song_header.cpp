#include "render/song_header.h"

#include "platform/code_page/cp437.h"
#include "platform/resident_driver/cmf_file.h"

namespace render {
namespace {

// Header texts are code page 437 bytes, drawn as the display would draw
// them: no byte reaches the terminal as a control code, and a file's junk
// there is cut short.
constexpr size_t kLongestText = 80;

std::string Field(const platform::Memory& memory, const LoadedSong& song, uint32_t field) {
    std::string text = platform::CmfHeaderText(memory, song.block, song.size, field);
    if (text.size() > kLongestText) text.resize(kLongestText);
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
