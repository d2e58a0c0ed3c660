#include "render/sound_file_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// Samples gathered before they go to the file: a write of a block at a time
// would cost more than everything else the render does besides the chip.
constexpr size_t kWriteChunk = 32768;
// The data a WAV file's 32-bit sizes can count, less room for its header.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;

}  // namespace

std::unique_ptr<SoundFileWriter> SoundFileWriter::Create(std::unique_ptr<platform::PartFile> part, FileFormat format,
                                                         uint32_t rate, unsigned channels, uint64_t longest_frames,
                                                         const SongHeader& tags, std::string& why_not) {
    if (format == FileFormat::kFlac) {
        FlacTags comment;
        for (const auto& [field, text] :
             {std::pair{"TITLE", &tags.title}, {"ARTIST", &tags.composer}, {"COMMENT", &tags.remarks}}) {
            if (!text->empty()) comment.emplace_back(field, *text);
        }
        std::unique_ptr<FlacFile> flac = FlacFile::Create(std::move(part), rate, channels, comment, why_not);
        if (!flac) return nullptr;
        return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(nullptr, std::move(flac), rate, channels));
    }
    const bool may_outgrow_wav = longest_frames * channels * 2 > kWavDataLimit;
    const int sound_format = (may_outgrow_wav ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    std::unique_ptr<platform::SoundPartFile> file =
        platform::SoundPartFile::Create(std::move(part), sound_format, rate, channels, why_not);
    if (!file) return nullptr;
    for (const auto& [field, text] :
         {std::pair{SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.composer}, {SF_STR_COMMENT, &tags.remarks}}) {
        if (!text->empty()) sf_set_string(file->sound(), field, text->c_str());
    }
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(file), nullptr, rate, channels));
}

SoundFileWriter::SoundFileWriter(std::unique_ptr<platform::SoundPartFile> wav, std::unique_ptr<FlacFile> flac,
                                 uint32_t rate, unsigned channels)
    : wav_(std::move(wav)), flac_(std::move(flac)), channels_(channels) {
    if (flac_) loudness_.emplace(channels, rate);
    // Taken as the song begins (song_job.h), and never more.
    frames_.reserve(kWriteChunk);
}

bool SoundFileWriter::Append(std::span<const float> mono) {
    while (!failed_ && !mono.empty()) {
        // Gathered up to a chunk and no further.
        const size_t count = std::min(mono.size(), (kWriteChunk - frames_.size()) / channels_);
        const size_t at = frames_.size();
        frames_.resize(at + count * channels_);
        int16_t* out = frames_.data() + at;
        for (const float level : mono.first(count)) {
            const float rounded = std::nearbyint(level);
            const bool clips = rounded > 32767.0f || rounded < -32768.0f;
            clipped_ += clips;
            const int16_t sample = clips ? (rounded > 0 ? int16_t(32767) : int16_t(-32768)) : int16_t(rounded);
            for (unsigned c = 0; c < channels_; ++c) *out++ = sample;
        }
        mono = mono.subspan(count);
        if (frames_.size() + channels_ > kWriteChunk) Flush();
    }
    return !failed_;
}

bool SoundFileWriter::Flush() {
    if (failed_ || frames_.empty()) return !failed_;
    if (loudness_) loudness_->Add(frames_);
    failed_ = !(wav_ ? wav_->Append(frames_) : flac_->Append(frames_));
    frames_.clear();
    return !failed_;
}

bool SoundFileWriter::Commit(std::string& why_not) {
    Flush();
    if (wav_) return wav_->Commit(why_not);
    return flac_->Commit(loudness_->ReplayGainTags(), why_not);
}

}  // namespace render
