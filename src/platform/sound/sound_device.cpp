#include "platform/sound/sound.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/sound/sound_output_module.h"

namespace platform {
namespace {

#define KORVANE_STRINGIFY(name) #name
#define KORVANE_NAME(name) KORVANE_STRINGIFY(name)

// The module's entry, or null when it is missing. The modules lie in
// lib/korvane beside the program in the build tree, beside its bin/ once
// installed, and nowhere else: no search path of the user's can put another
// in their place. One stays loaded for the rest of the process, since an
// output it opened may outlive any owner.
const SoundOutputModule* LoadModule(const char* file) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (const std::filesystem::path& folder : {program / "lib" / "korvane", program / ".." / "lib" / "korvane"}) {
        const std::filesystem::path module = folder / file;
        if (!std::filesystem::exists(module, error)) continue;
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        return static_cast<const SoundOutputModule*>(::dlsym(handle, KORVANE_NAME(KORVANE_SOUND_OUTPUT_MODULE)));
    }
    return nullptr;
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
