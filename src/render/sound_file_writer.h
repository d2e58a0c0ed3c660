#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host_files/sound_part_file.h"
#include "render/render_options.h"
#include "render/song_header.h"

namespace render {

// A 16-bit sound file, written as a PartFile: under a temporary name until
// it is complete.
class SoundFileWriter {
public:
    // Written into `part`, the file's part file; null when the sound file
    // cannot be begun in it, with the reason in `why_not`. `longest_frames` is the most the file may come to: a WAV
    // that could outgrow the 4 GiB its sizes count is begun as RF64, which stays a plain WAV (in its extensible form)
    // unless it does. The header's title, composer and remarks are the file's tags: a WAV's INFO list, a FLAC's Vorbis
    // comment.
    static std::unique_ptr<SoundFileWriter> Create(std::unique_ptr<platform::PartFile> part, FileFormat format,
                                                   uint32_t rate, unsigned channels, uint64_t longest_frames,
                                                   const SongHeader& tags, std::string& why_not);

    // The name the file has until it is complete (PartFile::temporary).
    const std::string& temporary() const { return file_->temporary(); }

    // Mono samples, each written to every channel (gathered, and written a
    // chunk at a time). False once a write failed.
    bool Append(std::span<const int16_t> mono);
    // Completes the file and gives it its final name; false with the reason.
    bool Commit(std::string& why_not);

private:
    SoundFileWriter(std::unique_ptr<platform::SoundPartFile> file, unsigned channels);
    bool Flush();

    std::unique_ptr<platform::SoundPartFile> file_;  // without a Commit, closed and removed with the writer
    unsigned channels_;
    bool failed_ = false;
    std::vector<int16_t> frames_;  // interleaved, not yet written
};

}  // namespace render
