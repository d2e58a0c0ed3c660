#include "platform/sound/sound_modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <iterator>
#include <system_error>

namespace platform {

const void* LoadSoundModule(const char* file, const char* symbol, std::string& why_not) {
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
        const void* entry = ::dlsym(handle, symbol);
        if (entry == nullptr) why_not = module.string() + " is not a module of this program";
        return entry;
    }
    return nullptr;
}

}  // namespace platform
