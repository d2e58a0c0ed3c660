#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/sound/sound_output_module.h"

namespace platform {
namespace {

#define KORVANE_STRINGIFY(name) #name
#define KORVANE_NAME(name) KORVANE_STRINGIFY(name)

// The host's sound outputs, each a module of its own, tried in this order:
// the first that opens plays. SDL_AUDIODRIVER names the one to try alone: a
// row's name, or any other name, which goes to the row that takes the rest
// (SDL's own drivers: alsa, pipewire, jack ...).
struct OutputRow {
    std::string_view name;  // as SDL_AUDIODRIVER names it, and as the line after the run does
    const char* file;       // the module, in lib/korvane
    bool takes_other_names;
};
constexpr OutputRow kOutputs[] = {
    // PulseAudio's protocol, spoken by PulseAudio and PipeWire's pulse
    // layer, with a deep buffer at the server.
    {"pulseaudio", "korvane-pulse.so", false},
    // ALSA and the other devices SDL knows, in SDL's own order.
    {"sdl", "korvane-sdl.so", true},
};

// The module's entry, or null with the loader's reason. The modules lie in
// lib/korvane beside the program in the build tree, beside its bin/ once
// installed, and nowhere else: no search path of the user's can put another
// in their place. One stays loaded for the rest of the process, since an
// output it opened may outlive any owner.
const SoundOutputModule* LoadModule(const char* file, std::string& why_not) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const std::filesystem::path folders[] = {program / "lib" / "korvane", program / ".." / "lib" / "korvane"};
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path module = folder / file;
        // A module missing from the build tree's place is looked for in the
        // installed one; one that is there but will not load is the reason.
        if (!std::filesystem::exists(module, error) && &folder != &folders[std::size(folders) - 1]) continue;
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            why_not = reason != nullptr ? reason : "it did not load";
            return nullptr;
        }
        const auto* entry =
            static_cast<const SoundOutputModule*>(::dlsym(handle, KORVANE_NAME(KORVANE_SOUND_OUTPUT_MODULE)));
        if (entry == nullptr) why_not = std::string(module) + " is not a sound output module";
        return entry;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundDevice(SoundOutput::Events events, std::string& why_not) {
    // SDL_AUDIODRIVER may name several, separated by commas, tried in turn.
    std::vector<std::string> names;
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    for (std::string_view rest = chosen != nullptr ? chosen : ""; !rest.empty();) {
        const size_t comma = std::min(rest.find(','), rest.size());
        if (comma > 0) names.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    const bool any = names.empty();
    if (any) names.emplace_back();

    std::string tried, reason;
    for (const std::string& name : names) {
        for (const OutputRow& row : kOutputs) {
            // A row's own name asks for it alone; any other, for that driver
            // of the row that takes the rest.
            if (!any && name != row.name && !row.takes_other_names) continue;
            std::string not_loaded;
            const SoundOutputModule* module = LoadModule(row.file, not_loaded);
            if (module == nullptr) {
                tried += (tried.empty() ? "" : ", ") +
                         (name.empty() || name == row.name ? std::string(row.name) : name) +
                         " (its module did not load: " + not_loaded + ")";
            } else {
                std::string row_reason;
                if (auto output = module->open(events, name == row.name ? "" : name, tried, row_reason)) return output;
                if (reason.empty()) reason = row_reason;
            }
            if (!any) break;
        }
    }
    if (tried.empty()) {
        for (const OutputRow& row : kOutputs) tried += (tried.empty() ? "" : ", ") + std::string(row.name);
    }
    why_not = !reason.empty() ? reason : "no sound server or sound device found (tried: " + tried + ")";
    return nullptr;
}

}  // namespace platform
