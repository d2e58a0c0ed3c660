#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct sf_private_tag SNDFILE;

namespace platform {

class PartFile;

// A text log the driver appends lines to.
class LogFile {
public:
    // Null when the file cannot be created, with the reason in `why_not`.
    // Opening never waits: a FIFO is refused.
    static std::unique_ptr<LogFile> Create(const std::string& path, std::string& why_not);
    ~LogFile();

    void Append(std::string_view text);
    // Closes the file; false when any write failed (a full disk).
    bool Close();

private:
    explicit LogFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
    bool failed_ = false;
};

// A 16-bit mono WAV file at the chip's rate, of a length nothing bounds: it
// is begun as RF64 (a plain WAV's sizes wrap past 4 GiB) and stays a plain
// WAV, in its extensible form, unless it outgrows one. It is written under
// a temporary name of its own (PartFile) and has its final name only once
// complete.
class WavRecorder {
public:
    // Only a regular file or a new name is recorded to: never standard
    // output ("-"), a device, a FIFO, a folder or a link. Null with the
    // reason in `why_not`.
    static std::unique_ptr<WavRecorder> Create(const std::string& path, std::string& why_not);
    // Without a Commit the temporary file is removed.
    ~WavRecorder();

    void Append(std::span<const int16_t> samples);
    // Completes the header and gives the file its final name; false with
    // the reason, and no file left.
    bool Commit(std::string& why_not);

private:
    WavRecorder(std::unique_ptr<PartFile> part, SNDFILE* file);

    std::unique_ptr<PartFile> part_;
    SNDFILE* file_;  // through part_'s descriptor
    bool failed_ = false;
    std::string why_failed_;
};

}  // namespace platform
