#include "render/sound_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace render {
namespace {

// Samples gathered before they go to the file: a write of a block at a time
// would cost more than everything else the render does besides the chip.
constexpr size_t kWriteChunk = 32768;
// The data a WAV file's 32-bit sizes can count, less room for its header.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;

// Begins the file under NAME.part, or under a short name unique to this
// process where that one is too long for the folder though NAME is not.
int OpenTemporary(const std::string& path, std::string& temporary) {
    temporary = path + ".part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    static std::atomic<unsigned> next{0};
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (;;) {
        const std::string name =
            "korvane-render-" + std::to_string(::getpid()) + "-" + std::to_string(next++) + ".part";
        temporary = (folder / name).string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

}  // namespace

std::unique_ptr<SoundFileWriter> SoundFileWriter::Create(const std::string& path, FileFormat format, uint32_t rate,
                                                         unsigned channels, uint64_t longest_frames,
                                                         std::string& why_not) {
    const bool may_outgrow_wav = format == FileFormat::kWav && longest_frames * channels * 2 > kWavDataLimit;
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = int(channels);
    info.format = (format == FileFormat::kFlac ? SF_FORMAT_FLAC
                   : may_outgrow_wav           ? SF_FORMAT_RF64
                                               : SF_FORMAT_WAV) |
                  SF_FORMAT_PCM_16;
    // The descriptor is opened here and only lent to libsndfile, which
    // cannot open a path over a kilobyte long itself.
    std::string temporary;
    const int fd = OpenTemporary(path, temporary);
    if (fd < 0) {
        why_not = std::strerror(errno);
        return nullptr;
    }
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        // Its header could not be written (a full disk): no file stays.
        why_not = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(temporary.c_str());
        return nullptr;
    }
    // An RF64 file that stays under 4 GiB is rewritten as a plain WAV at its close.
    if (may_outgrow_wav) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if (format == FileFormat::kFlac) {
        // FLAC's level 1 (libsndfile's scale runs 0-1 over levels 0-8): the
        // fastest but one, and the fastest that codes stereo's two equal
        // channels as one; the stronger levels save 5% of the size for half
        // as much again of the time.
        double level = 1.0 / 8;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(fd, file, path, std::move(temporary), channels));
}

SoundFileWriter::SoundFileWriter(int fd, SNDFILE* file, std::string path, std::string temporary, unsigned channels)
    : fd_(fd), file_(file), path_(std::move(path)), temporary_(std::move(temporary)), channels_(channels) {}

SoundFileWriter::~SoundFileWriter() { Discard(); }

bool SoundFileWriter::Append(std::span<const int16_t> mono) {
    if (failed_) return false;
    const size_t at = frames_.size();
    frames_.resize(at + mono.size() * channels_);
    int16_t* out = frames_.data() + at;
    for (const int16_t sample : mono) {
        for (unsigned c = 0; c < channels_; ++c) *out++ = sample;
    }
    return frames_.size() < kWriteChunk || Flush();
}

bool SoundFileWriter::Flush() {
    if (failed_ || frames_.empty()) return !failed_;
    if (sf_write_short(file_, frames_.data(), sf_count_t(frames_.size())) != sf_count_t(frames_.size())) {
        failed_ = true;
        why_failed_ = sf_strerror(file_);
    }
    frames_.clear();
    return !failed_;
}

bool SoundFileWriter::Commit(std::string& why_not) {
    // Closed whatever happened before, so a failed file's space is given
    // back with its name.
    const bool written = Flush();
    if (!Close() && written) {
        failed_ = true;
        why_failed_ = "the file could not be completed";
    }
    if (!failed_ && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        failed_ = true;
        why_failed_ = std::strerror(errno);
    }
    if (failed_) {
        why_not = why_failed_;
        Discard();
        return false;
    }
    temporary_.clear();  // nothing left to take away
    return true;
}

bool SoundFileWriter::Close() {
    bool closed = true;
    if (file_ != nullptr && sf_close(file_) != 0) closed = false;
    file_ = nullptr;
    if (fd_ >= 0 && ::close(fd_) != 0) closed = false;
    fd_ = -1;
    return closed;
}

void SoundFileWriter::Discard() {
    Close();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace render
