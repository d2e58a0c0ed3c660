#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/sound/sound.h"
#include "platform/sound/sound_modules.h"
#include "platform/sound/sound_output_module.h"

namespace platform {
namespace {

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

// Sound libraries print their complaints (no card, no server, a limit the
// system set) straight to standard error, over the page; while a device is
// being opened those go nowhere, and the driver reports the one reason that
// matters itself. Openings on several threads at once (one hung in its
// library, the next under way) share one quiet standard error.
class QuietStderr {
public:
    QuietStderr() {
        std::lock_guard lock(mutex_);
        if (quiet_++ > 0) return;
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::lock_guard lock(mutex_);
        if (--quiet_ > 0 || saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    static inline std::mutex mutex_;
    static inline int quiet_ = 0;
    static inline int saved_ = -1;
};

// The output module's entry, or null with the loader's reason.
const SoundOutputModule* LoadModule(const char* file, std::string& why_not) {
    return static_cast<const SoundOutputModule*>(
        LoadSoundModule(file, KORVANE_SYMBOL_NAME(KORVANE_SOUND_OUTPUT_MODULE), why_not));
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

    QuietStderr quiet;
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
