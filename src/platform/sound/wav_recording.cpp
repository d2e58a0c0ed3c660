// The recording module: what the chip plays, as a WAV file of a length
// nothing bounds.
#include <sndfile.h>
#include <sys/stat.h>

#include "platform/host_files/sound_part_file.h"
#include "platform/opl/opl.h"
#include "platform/sound/recording_module.h"

namespace platform {
namespace {

class WavRecording final : public SoundRecording {
public:
    explicit WavRecording(std::unique_ptr<SoundPartFile> file) : file_(std::move(file)) {}
    bool Append(std::span<const int16_t> samples) override { return file_->Append(samples); }
    bool Commit(std::string& why_not) override { return file_->Commit(why_not); }

private:
    std::unique_ptr<SoundPartFile> file_;
};

// Begun as RF64 (a plain WAV's sizes wrap past 4 GiB) and kept a plain WAV,
// in its extensible form, unless it outgrows one.
std::unique_ptr<SoundRecording> Start(const std::string& path, std::string& why_not) {
    // "-" is standard output to most tools: a binary recording there would
    // be written over the page.
    if (path == "-") {
        why_not = "a recording goes to a file, not to standard output";
        return nullptr;
    }
    // The final name is only ever renamed onto, never opened: a link would
    // be replaced rather than followed, and a device or a FIFO lose its name.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why_not = "only a regular file or a new name takes a recording";
        return nullptr;
    }
    std::unique_ptr<SoundPartFile> file =
        SoundPartFile::Create(path, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, kOplSampleRate, 1, why_not);
    if (!file) return nullptr;
    return std::make_unique<WavRecording>(std::move(file));
}

}  // namespace
}  // namespace platform

extern "C" const platform::SoundRecordingModule KORVANE_SOUND_RECORDING_MODULE{&platform::Start};
