#include "platform/resident_driver/output_files.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include "platform/resident_driver/opl_chip.h"

namespace platform {

std::unique_ptr<LogFile> LogFile::Create(const std::string& path, std::string& why_not) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        why_not = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<LogFile>(new LogFile(file));
}

LogFile::~LogFile() { Close(); }

// Each batch of lines goes to the file at once, so a log can be read while
// the music plays.
void LogFile::Append(std::string_view text) {
    if (file_ == nullptr) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) failed_ = true;
}

bool LogFile::Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

std::unique_ptr<WavRecorder> WavRecorder::Create(const std::string& path, std::string& why_not) {
    SF_INFO info{};
    info.samplerate = int(kOplSampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        why_not = sf_strerror(nullptr);
        return nullptr;
    }
    return std::unique_ptr<WavRecorder>(new WavRecorder(file));
}

WavRecorder::~WavRecorder() { Close(); }

void WavRecorder::Append(std::span<const int16_t> samples) {
    if (file_ == nullptr) return;
    if (sf_write_short(file_, samples.data(), sf_count_t(samples.size())) != sf_count_t(samples.size())) failed_ = true;
}

bool WavRecorder::Close() {
    if (file_ != nullptr && sf_close(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace platform
