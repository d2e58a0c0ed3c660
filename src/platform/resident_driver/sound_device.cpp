#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/resident_driver/audio_output.h"
#include "platform/resident_driver/opl_chip.h"

namespace platform {
namespace {

// Sound libraries print their complaints (no card, no server) straight to
// standard error; while the device is being opened those go nowhere, and the
// driver reports the one reason that matters itself.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

void NoLog(void*, int, SDL_LogPriority, const char*) {}

class SoundDevice final : public AudioOutput {
public:
    explicit SoundDevice(BlockFn block) : block_(std::move(block)) {}
    ~SoundDevice() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback under way
        if (initialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(std::string& why_not) {
        QuietStderr quiet;
        SDL_LogSetOutputFunction(NoLog, nullptr);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why_not = SDL_GetError();
            return false;
        }
        initialized_ = true;
        SDL_AudioSpec want{};
        want.freq = int(kOplSampleRate);  // SDL converts to the device's own rate
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = uint16_t(kOutputBlock);
        want.callback = &SoundDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            why_not = SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void Callback(void* self, Uint8* stream, int len) {
        static_cast<SoundDevice*>(self)->block_(
            std::span<int16_t>(reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t)));
    }

    BlockFn block_;
    bool initialized_ = false;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSoundDevice(AudioOutput::BlockFn block, std::string& why_not) {
    auto device = std::make_unique<SoundDevice>(std::move(block));
    if (!device->Open(why_not)) return nullptr;
    return device;
}

}  // namespace platform
