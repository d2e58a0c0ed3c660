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
    // The temporary name of `path` while it is written.
    static std::string TemporaryName(const std::string& path);

    // Null when the file cannot be created, with the reason in `why_not`.
    static std::unique_ptr<SoundFileWriter> Create(const std::string& path, FileFormat format, uint32_t rate,
                                                   unsigned channels, std::string& why_not);
    // Without a Commit the temporary file is removed.
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Mono samples, each written to every channel (gathered, and written a
    // chunk at a time). False once a write failed.
    bool Append(std::span<const int16_t> mono);
    // Completes the file and gives it its final name; false with the reason.
    bool Commit(std::string& why_not);

private:
    SoundFileWriter(int fd, SNDFILE* file, std::string path, unsigned channels);
    bool Flush();
    // Closes the file and its descriptor; false when either failed.
    bool Close();
    void Discard();

    int fd_;
    SNDFILE* file_;
    std::string path_;
    unsigned channels_;
    bool failed_ = false;
    std::string why_failed_;
    std::vector<int16_t> frames_;  // interleaved, not yet written
};

}  // namespace render
