#include "platform/resident_driver/sound_device.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/resident_driver/sound_output_module.h"

namespace platform {
namespace {

#define KORVANE_STRINGIFY(name) #name
#define KORVANE_NAME(name) KORVANE_STRINGIFY(name)

// The module's entry, or null when it is missing; it stays loaded for the
// rest of the process, since an output it opened may outlive any owner.
const SoundOutputModule* LoadModule(const char* file) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return static_cast<const SoundOutputModule*>(::dlsym(handle, KORVANE_NAME(KORVANE_SOUND_OUTPUT_MODULE)));
}

constexpr char kServerDriver[] = "pulseaudio";

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundDevice(SoundOutput::Events events, std::string& why_not) {
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = chosen != nullptr ? chosen : "";
    std::string tried, reason;
    // The sound server first, as SDL itself would try it.
    if (driver.empty() || driver == kServerDriver) {
        if (const SoundOutputModule* server = LoadModule("korvane-pulse.so")) {
            if (auto output = server->open(events, "", tried, reason)) return output;
        } else {
            tried = kServerDriver;
        }
    }
    if (driver != kServerDriver) {
        if (const SoundOutputModule* sdl = LoadModule("korvane-sdl.so")) {
            std::string sdl_reason;
            if (auto output = sdl->open(std::move(events), driver, tried, sdl_reason)) return output;
            if (reason.empty()) reason = sdl_reason;
        }
    }
    why_not = !reason.empty() ? reason : "no sound server or sound device found (tried: " + tried + ")";
    return nullptr;
}

}  // namespace platform
