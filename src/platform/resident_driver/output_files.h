#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct sf_private_tag SNDFILE;

namespace platform {

// A text log the driver appends lines to.
class LogFile {
public:
    // Null when the file cannot be created, with the reason in `why_not`.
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

// A 16-bit mono WAV file at the chip's rate.
class WavRecorder {
public:
    static std::unique_ptr<WavRecorder> Create(const std::string& path, std::string& why_not);
    ~WavRecorder();

    void Append(std::span<const int16_t> samples);
    // Completes the header and closes the file; false when any write failed.
    bool Close();

private:
    explicit WavRecorder(SNDFILE* file) : file_(file) {}
    SNDFILE* file_;
    bool failed_ = false;
};

}  // namespace platform
