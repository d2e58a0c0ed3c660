#include "platform/resident_driver/sound_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/resident_driver/opl_chip.h"

namespace platform {
namespace {

// Without a callback for this long the device has stopped asking for sound
// (some servers' clients just fall quiet when the server goes away); a busy
// machine delays a callback by far less.
constexpr std::chrono::milliseconds kSilenceBeforeLost{250};
constexpr std::chrono::milliseconds kWatchInterval{100};

// SDL's own drivers that play nowhere: a file, and nothing.
bool PlaysNowhere(const char* name) { return std::strcmp(name, "disk") == 0 || std::strcmp(name, "dummy") == 0; }

// Sound libraries print their complaints (no card, no server) straight to
// standard error; while a device is being opened those go nowhere, and the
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

}  // namespace

SoundDevice::SoundDevice(Events events) : events_(std::move(events)) {}

void SoundDevice::PrepareEnvironment() { ::setenv("PULSE_LATENCY_MSEC", std::to_string(kServerLatencyMs).c_str(), 0); }

std::unique_ptr<SoundOutput> SoundDevice::Open(Events events, std::string& why_not) {
    auto device = std::unique_ptr<SoundDevice>(new SoundDevice(std::move(events)));
    QuietStderr quiet;
    SDL_LogSetOutputFunction(NoLog, nullptr);

    // The drivers SDL knows, in its own order of preference (servers before
    // devices), or the one the user named in SDL_AUDIODRIVER.
    std::vector<std::string> drivers;
    if (const char* chosen = std::getenv("SDL_AUDIODRIVER"); chosen != nullptr && *chosen != '\0') {
        drivers.emplace_back(chosen);
    } else {
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
            if (!PlaysNowhere(SDL_GetAudioDriver(i))) drivers.emplace_back(SDL_GetAudioDriver(i));
        }
    }

    std::string tried;
    for (const std::string& driver : drivers) {
        tried += (tried.empty() ? "" : ", ") + driver;
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
        device->server_ = driver == "pulseaudio";
        device->block_samples_ = device->server_ ? kServerBlock : kDeviceBlock;
        SDL_AudioSpec want{};
        want.freq = int(kOplSampleRate);  // SDL converts to the device's own rate
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = uint16_t(device->block_samples_);
        want.callback = &SoundDevice::Callback;
        want.userdata = device.get();
        SDL_AudioSpec have{};
        device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device->id_ != 0) break;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (device->id_ == 0) {
        why_not = "no sound server or sound device found (tried: " + tried + ")";
        return nullptr;
    }
    device->last_block_.store(Clock::now().time_since_epoch().count());
    device->watchdog_ = std::thread([d = device.get()] { d->Watch(); });
    SDL_PauseAudioDevice(device->id_, 0);
    return device;
}

SoundDevice::~SoundDevice() {
    if (watchdog_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_watch_.notify_all();
        watchdog_.join();
    }
    if (id_ != 0) {
        SDL_CloseAudioDevice(id_);  // waits for a callback under way
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

size_t SoundDevice::held_samples() const {
    return server_ ? size_t(kServerLatencyMs) * kOplSampleRate / 1000 : 2 * block_samples_;
}

std::chrono::steady_clock::time_point SoundDevice::next_due() const {
    return Clock::time_point(Clock::duration(last_block_.load())) +
           std::chrono::duration_cast<Clock::duration>(
               std::chrono::duration<double>(double(block_samples_) / kOplSampleRate));
}

void SoundDevice::Callback(void* self, uint8_t* stream, int len) {
    auto& device = *static_cast<SoundDevice*>(self);
    const std::span<int16_t> out(reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t));
    // A device that has gone away may still be called, by SDL's own timer:
    // its blocks reach nobody and must not move the music on.
    if (device.lost_.load() || SDL_GetAudioDeviceStatus(device.id_) != SDL_AUDIO_PLAYING) {
        std::fill(out.begin(), out.end(), int16_t{0});
        device.Lose("the sound device went away");
        return;
    }
    for (size_t at = 0; at < out.size(); at += kOutputBlock) {
        device.events_.block(out.subspan(at, std::min(kOutputBlock, out.size() - at)));
    }
    device.last_block_.store(Clock::now().time_since_epoch().count());
}

void SoundDevice::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && !lost_.load()) {
        stop_watch_.wait_for(lock, kWatchInterval);
        if (stopping_) break;
        if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) {
            Lose("the sound device went away");
        } else if (Clock::now() - Clock::time_point(Clock::duration(last_block_.load())) > kSilenceBeforeLost) {
            Lose("the sound device stopped asking for sound");
        }
    }
}

void SoundDevice::Lose(const std::string& reason) {
    if (!lost_.exchange(true)) events_.lost(reason);
}

}  // namespace platform
