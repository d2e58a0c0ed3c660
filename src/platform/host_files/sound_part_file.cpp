#include "platform/host_files/sound_part_file.h"

#include <sndfile.h>

namespace platform {

std::unique_ptr<SoundPartFile> SoundPartFile::Create(const std::string& path, int format, uint32_t rate,
                                                     unsigned channels, std::string& why_not) {
    std::unique_ptr<PartFile> part = PartFile::Create(path, why_not);
    if (!part) return nullptr;
    return Create(std::move(part), format, rate, channels, why_not);
}

std::unique_ptr<SoundPartFile> SoundPartFile::Create(std::unique_ptr<PartFile> part, int format, uint32_t rate,
                                                     unsigned channels, std::string& why_not) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = int(channels);
    info.format = format;
    // The descriptor is opened by the part file and only lent to
    // libsndfile, which cannot open a path over a kilobyte long itself.
    SNDFILE* file = sf_open_fd(part->fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        // Its header could not be written (a full disk): no file stays.
        why_not = sf_strerror(nullptr);
        return nullptr;
    }
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return std::unique_ptr<SoundPartFile>(new SoundPartFile(std::move(part), file));
}

SoundPartFile::SoundPartFile(std::unique_ptr<PartFile> part, SNDFILE* file) : part_(std::move(part)), file_(file) {}

SoundPartFile::~SoundPartFile() {
    if (file_ != nullptr) sf_close(file_);
}

bool SoundPartFile::Append(std::span<const int16_t> samples) {
    if (failed_) return false;
    if (sf_write_short(file_, samples.data(), sf_count_t(samples.size())) != sf_count_t(samples.size())) {
        failed_ = true;
        why_failed_ = sf_strerror(file_);
    }
    return !failed_;
}

bool SoundPartFile::Commit(std::string& why_not) {
    // Closed whatever happened before, so a failed file's space is given
    // back with its name.
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    if (!closed && !failed_) {
        failed_ = true;
        why_failed_ = "the file could not be completed";
    }
    if (failed_) {
        why_not = why_failed_;
        part_->Discard();
        return false;
    }
    return part_->Commit(why_not);
}

}  // namespace platform
