/*
 * Gathers a song's mono samples, rounds them to 16 bits and writes them in chunks as WAV or FLAC.
 * Create opens one of the two files, so exactly one of wav_ and flac_ is set, and the later calls
 * choose by that. Append fills samples_ and hands each full chunk to Flush; Commit flushes what is
 * left before it completes the file. Once failed_ is set, no more samples are written.
 */
#include "render/sound_file_writer.h"

#include <sndfile.h>

#include <algorithm>

#include "render/sample_levels.h"

namespace render {
namespace {

// Samples gathered before they go to the file: a write of a block at a time
// would cost more than everything else the render does besides the chip.
constexpr size_t kWriteChunk = 32768;
// The data a WAV file's 32-bit sizes can count, less room for its header.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;

}  // namespace

std::unique_ptr<SoundFileWriter> SoundFileWriter::Create(std::unique_ptr<platform::PartFile> part, FileFormat format,
                                                         uint32_t rate, bool stereo, uint64_t longest_frames,
                                                         const SongHeader& tags, std::string& why_not) {
    const unsigned channels = stereo ? 2 : 1;
    if (format == FileFormat::kFlac) {
        FlacTags comment;
        for (const auto& [field, text] :
             {std::pair{"TITLE", &tags.title}, {"ARTIST", &tags.composer}, {"COMMENT", &tags.remarks}}) {
            if (!text->empty()) comment.emplace_back(field, *text);
        }
        std::unique_ptr<FlacFile> flac = FlacFile::Create(std::move(part), rate, channels, comment, why_not);
        if (!flac) return nullptr;
        // Plain new, since std::make_unique cannot reach the private constructor.
        return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(nullptr, std::move(flac), rate, stereo));
    }
    // Two bytes a sample: in stereo, up to 1,073,740,799 frames still begin as a plain WAV, and
    // one more begins as RF64.
    const bool may_outgrow_wav = longest_frames * channels * 2 > kWavDataLimit;
    const int sound_format = (may_outgrow_wav ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    std::unique_ptr<platform::SoundPartFile> file =
        platform::SoundPartFile::Create(std::move(part), sound_format, rate, channels, why_not);
    if (!file) return nullptr;
    for (const auto& [field, text] :
         {std::pair{SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.composer}, {SF_STR_COMMENT, &tags.remarks}}) {
        if (!text->empty()) sf_set_string(file->sound(), field, text->c_str());
    }
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(file), nullptr, rate, stereo));
}

SoundFileWriter::SoundFileWriter(std::unique_ptr<platform::SoundPartFile> wav, std::unique_ptr<FlacFile> flac,
                                 uint32_t rate, bool stereo)
    : wav_(std::move(wav)), flac_(std::move(flac)), stereo_(stereo) {
    // Commit reads loudness_ without a check when the file is a FLAC, so the two must be set
    // together.
    if (flac_) loudness_.emplace(rate);
    // Taken as the song begins (song_job.h), and never more.
    samples_.reserve(kWriteChunk);
    if (stereo) frames_.reserve(2 * kWriteChunk);
}

bool SoundFileWriter::Append(std::span<const float> mono) {
    // With 32,000 samples gathered, a block of 1,000 is split: 768 fill the chunk, which is
    // flushed, and 232 start the next. A full chunk is flushed at once, so there is room on every
    // turn and the loop moves on.
    while (!failed_ && !mono.empty()) {
        // Gathered up to a chunk and no further.
        const size_t count = std::min(mono.size(), kWriteChunk - samples_.size());
        const size_t at = samples_.size();
        samples_.resize(at + count);
        clipped_ += RoundToSamples(mono.first(count), std::span(samples_).subspan(at));
        mono = mono.subspan(count);
        if (samples_.size() == kWriteChunk) Flush();
    }
    return !failed_;
}

bool SoundFileWriter::Flush() {
    if (failed_ || samples_.empty()) return !failed_;
    // Measured before the doubling, since the meter takes one channel.
    if (loudness_) loudness_->Add(samples_);
    std::span<const int16_t> frames = samples_;
    if (stereo_) {
        frames_.resize(2 * samples_.size());
        Duplicate(samples_, frames_);
        frames = frames_;
    }
    failed_ = !(wav_ ? wav_->Append(frames) : flac_->Append(frames));
    samples_.clear();
    return !failed_;
}

bool SoundFileWriter::Commit(std::string& why_not) {
    // The last partial chunk must go out, and into the loudness, before the tags are worked out.
    Flush();
    if (wav_) return wav_->Commit(why_not);
    return flac_->Commit(loudness_->ReplayGainTags(), why_not);
}

}  // namespace render
