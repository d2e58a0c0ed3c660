#pragma once
#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_files/part_file.h"

namespace render {

// Vorbis comment fields and their values, in order.
using FlacTags = std::vector<std::pair<std::string, std::string>>;

// A 16-bit FLAC file libFLAC encodes through a PartFile's descriptor, so it
// has its final name only once complete and a failure leaves no file. Its
// Vorbis comment is followed by padding: the tags known only once every
// sample is in (its loudness) take their place in it at the end, and the
// file is never written twice.
class FlacFile {
public:
    // Null when the file cannot be begun in `part`, with the reason.
    static std::unique_ptr<FlacFile> Create(std::unique_ptr<platform::PartFile> part, uint32_t rate, unsigned channels,
                                            const FlacTags& tags, std::string& why_not);
    // Without a Commit the file is closed and removed.
    ~FlacFile();
    FlacFile(const FlacFile&) = delete;
    FlacFile& operator=(const FlacFile&) = delete;

    const std::string& temporary() const { return part_->temporary(); }

    // Interleaved samples. False once a write failed.
    bool Append(std::span<const int16_t> interleaved);
    // Completes the file, adds `last_tags` to its Vorbis comment and gives
    // it its final name; false with the reason, no file left.
    bool Commit(const FlacTags& last_tags, std::string& why_not);

    // The descriptor's side of libFLAC's callbacks.
    struct Descriptor {
        int fd;
        int error = 0;  // errno of the read or write that failed
        bool at_end = false;
    };

private:
    FlacFile(std::unique_ptr<platform::PartFile> part, unsigned channels);
    std::string WhyFailed() const;
    bool AddTags(const FlacTags& tags, std::string& why_not);

    std::unique_ptr<platform::PartFile> part_;
    const unsigned channels_;
    Descriptor out_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    // The encoder's metadata, which it holds until it is finished.
    FLAC__StreamMetadata* comment_ = nullptr;
    FLAC__StreamMetadata* padding_ = nullptr;
    std::vector<FLAC__int32> wide_;  // the samples as libFLAC takes them, a part at a time
    bool failed_ = false;
};

}  // namespace render
