#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host_files/sound_part_file.h"
#include "render/flac_file.h"
#include "render/render_options.h"
#include "render/song_header.h"
#include "render/track_loudness.h"

namespace render {

// A 16-bit sound file, written as a PartFile: under a temporary name until
// it is complete. It makes the file's 16-bit samples, and counts those
// clipped; a WAV file is written through libsndfile, a FLAC file through
// libFLAC with its loudness measured for its ReplayGain tags.
class SoundFileWriter {
public:
    // Written into `part`, the file's part file, mono or (`stereo`) as two equal channels; null when the sound file
    // cannot be begun in it, with the reason in `why_not`. `longest_frames` is the most the file may come to: a WAV
    // that could outgrow the 4 GiB its sizes count is begun as RF64, which stays a plain WAV (in its extensible form)
    // unless it does. The header's title, composer and remarks are the file's tags: a WAV's INFO list, a FLAC's Vorbis
    // comment.
    static std::unique_ptr<SoundFileWriter> Create(std::unique_ptr<platform::PartFile> part, FileFormat format,
                                                   uint32_t rate, bool stereo, uint64_t longest_frames,
                                                   const SongHeader& tags, std::string& why_not);

    // The name the file has until it is complete (PartFile::temporary).
    const std::string& temporary() const { return wav_ ? wav_->temporary() : flac_->temporary(); }

    // Mono samples at the 16-bit scale, each rounded to the nearest 16-bit
    // sample (or clipped to the loudest) and written to every channel
    // (gathered, and written a chunk at a time). False once a write failed.
    bool Append(std::span<const float> mono);
    // Samples (of each channel) clipped so far.
    uint64_t clipped() const { return clipped_; }
    // Completes the file and gives it its final name; false with the reason.
    bool Commit(std::string& why_not);

private:
    SoundFileWriter(std::unique_ptr<platform::SoundPartFile> wav, std::unique_ptr<FlacFile> flac, uint32_t rate,
                    bool stereo);
    bool Flush();

    std::unique_ptr<platform::SoundPartFile> wav_;  // without a Commit, closed and removed with the writer
    std::unique_ptr<FlacFile> flac_;                // the same
    std::optional<TrackLoudness> loudness_;         // of a FLAC file
    bool stereo_;
    bool failed_ = false;
    uint64_t clipped_ = 0;
    std::vector<int16_t> samples_;  // not yet written
    std::vector<int16_t> frames_;   // of a stereo file: each sample twice
};

}  // namespace render
