#include "render/sound_file_writer.h"

#include <sndfile.h>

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
    const bool may_outgrow_wav = format == FileFormat::kWav && longest_frames * channels * 2 > kWavDataLimit;
    const int sound_format = (format == FileFormat::kFlac ? SF_FORMAT_FLAC
                              : may_outgrow_wav           ? SF_FORMAT_RF64
                                                          : SF_FORMAT_WAV) |
                             SF_FORMAT_PCM_16;
    std::unique_ptr<platform::SoundPartFile> file =
        platform::SoundPartFile::Create(std::move(part), sound_format, rate, channels, why_not);
    if (!file) return nullptr;
    if (format == FileFormat::kFlac) {
        // FLAC's level 1 (libsndfile's scale runs 0-1 over levels 0-8): the
        // fastest but one, and the fastest that codes stereo's two equal
        // channels as one; the stronger levels save 5% of the size for half
        // as much again of the time.
        double level = 1.0 / 8;
        sf_command(file->sound(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    for (const auto& [field, text] :
         {std::pair{SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.composer}, {SF_STR_COMMENT, &tags.remarks}}) {
        if (!text->empty()) sf_set_string(file->sound(), field, text->c_str());
    }
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(file), channels));
}

SoundFileWriter::SoundFileWriter(std::unique_ptr<platform::SoundPartFile> file, unsigned channels)
    : file_(std::move(file)), channels_(channels) {}

bool SoundFileWriter::Append(std::span<const int16_t> mono) {
    if (failed_) return false;
    const size_t at = frames_.size();
    frames_.resize(at + mono.size() * channels_);
    int16_t* out = frames_.data() + at;
    for (const int16_t sample : mono) {
        for (unsigned c = 0; c < channels_; ++c) *out++ = sample;
    }
    return frames_.size() < kWriteChunk || Flush();
}

bool SoundFileWriter::Flush() {
    if (failed_ || frames_.empty()) return !failed_;
    failed_ = !file_->Append(frames_);
    frames_.clear();
    return !failed_;
}

bool SoundFileWriter::Commit(std::string& why_not) {
    Flush();
    return file_->Commit(why_not);
}

}  // namespace render
