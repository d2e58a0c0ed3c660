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

std::unique_ptr<SoundFileWriter> SoundFileWriter::Create(const std::string& path, FileFormat format, uint32_t rate,
                                                         unsigned channels, uint64_t longest_frames,
                                                         const SongHeader& tags, std::string& why_not) {
    const bool may_outgrow_wav = format == FileFormat::kWav && longest_frames * channels * 2 > kWavDataLimit;
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = int(channels);
    info.format = (format == FileFormat::kFlac ? SF_FORMAT_FLAC
                   : may_outgrow_wav           ? SF_FORMAT_RF64
                                               : SF_FORMAT_WAV) |
                  SF_FORMAT_PCM_16;
    // The descriptor is opened by the part file and only lent to
    // libsndfile, which cannot open a path over a kilobyte long itself.
    std::unique_ptr<platform::PartFile> part = platform::PartFile::Create(path, why_not);
    if (!part) return nullptr;
    SNDFILE* file = sf_open_fd(part->fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        // Its header could not be written (a full disk): no file stays.
        why_not = sf_strerror(nullptr);
        return nullptr;
    }
    // An RF64 file that stays under 4 GiB is rewritten as a plain WAV at its close.
    if (may_outgrow_wav) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if (format == FileFormat::kFlac) {
        // FLAC's level 1 (libsndfile's scale runs 0-1 over levels 0-8): the
        // fastest but one, and the fastest that codes stereo's two equal
        // channels as one; the stronger levels save 5% of the size for half
        // as much again of the time.
        double level = 1.0 / 8;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    for (const auto& [field, text] :
         {std::pair{SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.composer}, {SF_STR_COMMENT, &tags.remarks}}) {
        if (!text->empty()) sf_set_string(file, field, text->c_str());
    }
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(part), file, channels));
}

SoundFileWriter::SoundFileWriter(std::unique_ptr<platform::PartFile> part, SNDFILE* file, unsigned channels)
    : part_(std::move(part)), file_(file), channels_(channels) {}

SoundFileWriter::~SoundFileWriter() {
    if (file_ != nullptr) sf_close(file_);
}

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
    if (sf_write_short(file_, frames_.data(), sf_count_t(frames_.size())) != sf_count_t(frames_.size())) {
        failed_ = true;
        why_failed_ = sf_strerror(file_);
    }
    frames_.clear();
    return !failed_;
}

bool SoundFileWriter::Commit(std::string& why_not) {
    // Closed whatever happened before, so a failed file's space is given
    // back with its name.
    const bool written = Flush();
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    if (!closed && written) {
        failed_ = true;
        why_failed_ = "the file could not be completed";
    }
    if (failed_) {
        why_not = why_failed_;
        part_->Discard();
        return false;
    }
    return part_->Commit(why_not);
}

}  // namespace render
