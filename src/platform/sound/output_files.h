#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SoundPartFile;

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

// Begins the recording of what the chip plays at `path`: a 16-bit mono WAV
// at the chip's rate, of a length nothing bounds, so begun as RF64 (a plain
// WAV's sizes wrap past 4 GiB) and kept a plain WAV, in its extensible form,
// unless it outgrows one. It has `path` only once complete
// (SoundPartFile::Commit). Only a regular file or a new name is recorded
// to: never standard output ("-"), a device, a FIFO, a folder or a link.
// Null with the reason in `why_not`.
std::unique_ptr<SoundPartFile> StartRecording(const std::string& path, std::string& why_not);

}  // namespace platform
