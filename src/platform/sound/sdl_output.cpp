// The sound module for ALSA and the other devices SDL knows.
#include <SDL.h>
#include <atomic>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "platform/opl/opl.h"
#include "platform/sound/sound_output_module.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The blocks a device is asked for (about 21 ms): a pause is heard once the
// ones it holds have played, two and more through SDL's PipeWire driver,
// so blocks twice this size left it up to 55 ms from silence.
constexpr size_t kDeviceBlock = 2 * kOutputBlock;

// SDL's own drivers that play nowhere: one writes the sound to a file
// (disk), one drops it (dummy). A sound device is never a file writer, not
// even when the user names one: it could write over a song, and the
// recording has a setting of its own.
bool PlaysNowhere(const char* name) { return std::strcmp(name, "disk") == 0 || std::strcmp(name, "dummy") == 0; }

void NoLog(void*, int, SDL_LogPriority, const char*) {}

// A device SDL opened, playing mono samples at the chip's rate (SDL converts
// them to the device's own), each of its blocks filled in timer-interrupt
// blocks. Lost when SDL says the device has gone.
class SdlOutput final : public SoundOutput {
public:
    explicit SdlOutput(Events events) : events_(std::move(events)) {}
    ~SdlOutput() override {
        if (id_ == 0) return;
        SDL_CloseAudioDevice(id_);  // waits for a callback under way
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    bool Start(const std::string& driver) {
        // Over SDL_AUDIODRIVER itself, which would otherwise win, list and all.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = int(kOplSampleRate);
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = uint16_t(kDeviceBlock);
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        last_block_.store(Clock::now().time_since_epoch().count());
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

    const char* name() const override { return "device"; }
    size_t held_samples() const override { return 2 * kDeviceBlock; }
    Clock::time_point next_due() const override {
        return Clock::time_point(Clock::duration(last_block_.load())) +
               std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(double(kDeviceBlock) / kOplSampleRate));
    }

private:
    static void Callback(void* self, uint8_t* stream, int len) {
        auto& output = *static_cast<SdlOutput*>(self);
        const std::span<int16_t> out(reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t));
        // A device that has gone away may still be called, by SDL's own
        // timer: its blocks reach nobody and must not move the music on.
        if (output.lost_.load() || SDL_GetAudioDeviceStatus(output.id_) != SDL_AUDIO_PLAYING) {
            output.Lose(out, "the sound device went away");
            return;
        }
        try {
            for (size_t at = 0; at < out.size(); at += kOutputBlock) {
                output.events_.block(out.subspan(at, std::min(kOutputBlock, out.size() - at)));
            }
        } catch (const std::bad_alloc&) {
            // No memory in SDL's thread (a limit the system set) loses the
            // device rather than the process.
            output.Lose(out, "there was no memory for the sound");
            return;
        }
        output.last_block_.store(Clock::now().time_since_epoch().count());
    }

    void Lose(std::span<int16_t> out, const char* reason) {
        std::fill(out.begin(), out.end(), int16_t{0});
        if (!lost_.exchange(true)) events_.lost(reason);
    }

    Events events_;
    SDL_AudioDeviceID id_ = 0;
    std::atomic<Clock::rep> last_block_{0};
    std::atomic<bool> lost_{false};
};

std::unique_ptr<SoundOutput> Open(SoundOutput::Events events, const std::string& driver, std::string& tried,
                                  std::string& why_not) {
    SDL_LogSetOutputFunction(NoLog, nullptr);
    // The drivers SDL knows, in its own order of preference (servers before
    // devices), but for the sound server, which a module of our own speaks
    // to; or the one the user named.
    std::vector<std::string> drivers;
    if (!driver.empty()) {
        if (PlaysNowhere(driver.c_str())) {
            tried += (tried.empty() ? "" : ", ") + driver;
            why_not = "SDL_AUDIODRIVER=" + driver + " names no sound device: SDL's " + driver +
                      " driver plays nowhere (a recording is KORVANE_AUDIO=wav:PATH)";
            return nullptr;
        }
        drivers.push_back(driver);
    } else {
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
            const char* name = SDL_GetAudioDriver(i);
            if (!PlaysNowhere(name) && std::strcmp(name, "pulseaudio") != 0) drivers.emplace_back(name);
        }
    }
    for (const std::string& name : drivers) {
        tried += (tried.empty() ? "" : ", ") + name;
        auto output = std::make_unique<SdlOutput>(events);
        if (output->Start(name)) return output;
    }
    return nullptr;
}

}  // namespace
}  // namespace platform

extern "C" const platform::SoundOutputModule KORVANE_SOUND_OUTPUT_MODULE{&platform::Open};
