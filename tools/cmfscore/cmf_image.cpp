#include "cmf_image.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/fmdrv/cmf_layout.h"

namespace cmfscore {
namespace {

using L = platform::CmfLayout;

void PutWord(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    file[at] = uint8_t(value);
    file[at + 1] = uint8_t(value >> 8);
}

size_t WordOffset(Override::Field field) {
    switch (field) {
        case Override::Field::kVersion: return L::kVersion;
        case Override::Field::kInstrumentOffset: return L::kInstrumentOffset;
        case Override::Field::kMusicOffset: return L::kMusicOffset;
        case Override::Field::kTicksPerQuarter: return L::kTicksPerQuarter;
        case Override::Field::kTicksPerSecond: return L::kTicksPerSecond;
        case Override::Field::kTitleOffset: return L::kTitleOffset;
        case Override::Field::kComposerOffset: return L::kComposerOffset;
        case Override::Field::kRemarksOffset: return L::kRemarksOffset;
        case Override::Field::kInstrumentCount: return L::kInstrumentCount;
        case Override::Field::kTempo: return L::kTempo;
        case Override::Field::kSignature: break;
    }
    return 0;
}

void ApplyOverride(std::vector<uint8_t>& file, const Override& o, bool version_1_0) {
    if (o.field == Override::Field::kSignature) {
        for (size_t i = 0; i < 4; ++i) file[i] = uint8_t(o.signature[i]);
    } else if (o.field == Override::Field::kTempo && version_1_0) {
        throw ScoreError(o.line, "a version 1.0 header has no tempo word");
    } else if (o.field == Override::Field::kInstrumentCount && version_1_0) {
        if (o.value > 0xFF)
            throw ScoreError(o.line, "a version 1.0 header keeps the instrument count in one byte (0-255)");
        file[L::kInstrumentCount] = uint8_t(o.value);
    } else {
        PutWord(file, WordOffset(o.field), o.value);
    }
}

}  // namespace

std::vector<uint8_t> LayOutCmf(const Score& score, const std::vector<uint8_t>& music) {
    const bool v10 = score.version_1_0;
    if (v10 && score.tempo_line) throw ScoreError(score.tempo_line, "a version 1.0 header has no tempo");
    if (v10 && score.instruments.size() > 0xFF) {
        throw ScoreError(score.instruments[0xFF].line, "a version 1.0 file holds at most 255 instruments");
    }
    std::vector<uint8_t> file(v10 ? L::kHeaderSize10 : L::kHeaderSize11, 0);
    std::copy(std::begin(L::kSignature), std::end(L::kSignature), file.begin());
    PutWord(file, L::kVersion, v10 ? L::kVersion10 : L::kVersion11);
    PutWord(file, L::kTicksPerQuarter, score.ticks_per_quarter);
    PutWord(file, L::kTicksPerSecond, score.ticks_per_second);

    const std::pair<size_t, const std::string*> texts[] = {
        {L::kTitleOffset, &score.title}, {L::kComposerOffset, &score.composer}, {L::kRemarksOffset, &score.remarks}};
    for (const auto& [field, text] : texts) {
        if (text->empty()) continue;
        PutWord(file, field, uint32_t(file.size()));
        file.insert(file.end(), text->begin(), text->end());
        file.push_back(0);
    }

    const size_t instruments = file.size();
    for (const Instrument& ins : score.instruments) file.insert(file.end(), ins.record.begin(), ins.record.end());
    const size_t music_offset = file.size();
    if (music_offset > 0xFFFF) {
        const int line = score.instruments.empty() ? 1 : score.instruments.back().line;
        throw ScoreError(line, "header, texts and instruments take " + std::to_string(music_offset) +
                                   " bytes; the music must start within the first 65535");
    }
    PutWord(file, L::kInstrumentOffset, uint32_t(instruments));
    PutWord(file, L::kMusicOffset, uint32_t(music_offset));
    file.insert(file.end(), music.begin(), music.end());

    for (const Note& n : score.notes) file[L::kChannelsInUse + n.channel] = 1;
    for (const TimedBytes& t : score.timed) {
        if (t.channel_event) file[L::kChannelsInUse + (t.bytes[0] & 0x0F)] = 1;
    }
    if (v10) {
        file[L::kInstrumentCount] = uint8_t(score.instruments.size());
    } else {
        PutWord(file, L::kInstrumentCount, uint32_t(score.instruments.size()));
        PutWord(file, L::kTempo, score.tempo);
    }
    for (const Override& o : score.overrides) ApplyOverride(file, o, v10);
    return file;
}

}  // namespace cmfscore
