#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/host_files/part_file.h"

typedef struct sf_private_tag SNDFILE;

namespace platform {

// A 16-bit sound file libsndfile writes through a PartFile's descriptor: it
// has its final name only once complete, and a failure leaves no file.
class SoundPartFile {
public:
    // `format` is libsndfile's (SF_FORMAT_WAV | SF_FORMAT_PCM_16, say). An
    // RF64 file, begun so because it may outgrow the 4 GiB a WAV's sizes
    // count, is rewritten as a plain WAV (in its extensible form) at its
    // close unless it did. Null with the reason in `why_not`.
    static std::unique_ptr<SoundPartFile> Create(const std::string& path, int format, uint32_t rate, unsigned channels,
                                                 std::string& why_not);
    // The same, written into a part file already begun.
    static std::unique_ptr<SoundPartFile> Create(std::unique_ptr<PartFile> part, int format, uint32_t rate,
                                                 unsigned channels, std::string& why_not);
    // Without a Commit the file is closed and removed.
    ~SoundPartFile();
    SoundPartFile(const SoundPartFile&) = delete;
    SoundPartFile& operator=(const SoundPartFile&) = delete;

    // For what libsndfile sets on a file before its samples (sf_command,
    // sf_set_string).
    SNDFILE* sound() const { return file_; }
    const std::string& temporary() const { return part_->temporary(); }

    // Interleaved samples. False once a write failed.
    bool Append(std::span<const int16_t> samples);
    // Completes the file and gives it its final name; false with the
    // reason (a write that failed before, or the completion), no file left.
    bool Commit(std::string& why_not);

private:
    SoundPartFile(std::unique_ptr<PartFile> part, SNDFILE* file);

    std::unique_ptr<PartFile> part_;
    SNDFILE* file_;  // through part_'s descriptor
    bool failed_ = false;
    std::string why_failed_;
};

}  // namespace platform
