#include "render/gd3_tag.h"

#include <iconv.h>

#include "render/little_endian.h"

namespace render {
namespace {

constexpr uint32_t kVersion = 0x100;
constexpr char kSystem[] = "IBM PC / Sound Blaster";
constexpr char kCreator[] = "korvane-render";

// The header's texts are UTF-8 already, drawn from code page 437.
std::string Utf16Le(const std::string& utf8) {
    std::string utf16(utf8.size() * 2, '\0');  // no UTF-8 character is shorter than half its UTF-16
    const iconv_t convert = iconv_open("UTF-16LE", "UTF-8");
    if (convert == iconv_t(-1)) return {};
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out = utf16.data();
    size_t out_left = utf16.size();
    iconv(convert, &in, &in_left, &out, &out_left);
    iconv_close(convert);
    utf16.resize(utf16.size() - out_left);
    return utf16;
}

}  // namespace

std::string Gd3Tag(const SongHeader& header) {
    std::string strings;
    const auto add = [&](const std::string& text) { strings += Utf16Le(text) + std::string(2, '\0'); };
    // The track, the game, the system and the author, each in English, then
    // in Japanese (left empty).
    for (const std::string& english : {header.title, std::string(), std::string(kSystem), header.composer}) {
        add(english);
        add("");
    }
    add("");              // the date
    add(kCreator);        // who made the file
    add(header.remarks);  // the notes
    std::string tag = "Gd3 ";
    AppendLittleEndian(tag, kVersion, 4);
    AppendLittleEndian(tag, strings.size(), 4);
    return tag + strings;
}

}  // namespace render
