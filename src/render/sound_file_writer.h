#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "render/render_options.h"

typedef struct sf_private_tag SNDFILE;

namespace render {

// A 16-bit sound file written under a temporary name beside its final one
// and renamed only once complete, so an interrupted or failed render never
// leaves a truncated file under the final name.
class SoundFileWriter {
public:
    // Null when the file cannot be begun, with the reason in `why_not`.
    // `longest_frames` is the most the file may come to: a WAV that could
    // outgrow the 4 GiB its sizes count is begun as RF64, which stays a
    // plain WAV (in its extensible form) unless it does.
    static std::unique_ptr<SoundFileWriter> Create(const std::string& path, FileFormat format, uint32_t rate,
                                                   unsigned channels, uint64_t longest_frames, std::string& why_not);
    // Without a Commit the temporary file is removed.
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // The name the file has until it is complete: NAME.part beside it, or a
    // short one of this process's where that name is too long for the folder.
    const std::string& temporary() const { return temporary_; }

    // Mono samples, each written to every channel (gathered, and written a
    // chunk at a time). False once a write failed.
    bool Append(std::span<const int16_t> mono);
    // Completes the file and gives it its final name; false with the reason.
    bool Commit(std::string& why_not);

private:
    SoundFileWriter(int fd, SNDFILE* file, std::string path, std::string temporary, unsigned channels);
    bool Flush();
    // Closes the file and its descriptor; false when either failed.
    bool Close();
    void Discard();

    int fd_;
    SNDFILE* file_;
    std::string path_;
    std::string temporary_;  // empty once there is nothing to take away
    unsigned channels_;
    bool failed_ = false;
    std::string why_failed_;
    std::vector<int16_t> frames_;  // interleaved, not yet written
};

}  // namespace render
