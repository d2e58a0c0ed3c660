#include "render/output_paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace render {
namespace {

namespace fs = std::filesystem;

using FileIdentity = std::pair<dev_t, ino_t>;

// The file at `path` by identity, whatever its spelling; none when it does not exist.
std::optional<FileIdentity> Identity(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

fs::path NormalAbsolute(const fs::path& path) {
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal();
}

}  // namespace

std::vector<OutputPath> PlanOutputPaths(const std::vector<std::string>& songs, const std::string& out_dir,
                                        FileFormat format) {
    // Every song named, by identity and by its normal absolute path: no
    // output may replace any of them.
    std::map<FileIdentity, size_t> song_files;
    std::map<fs::path, size_t> song_paths;
    for (size_t i = 0; i < songs.size(); ++i) {
        if (const auto id = Identity(songs[i])) song_files.emplace(*id, i);
        song_paths.emplace(NormalAbsolute(songs[i]), i);
    }
    auto song_at = [&](const fs::path& out) -> std::optional<size_t> {
        if (const auto id = Identity(out)) {
            if (const auto it = song_files.find(*id); it != song_files.end()) return it->second;
        }
        if (const auto it = song_paths.find(NormalAbsolute(out)); it != song_paths.end()) return it->second;
        return std::nullopt;
    };

    const std::string extension = FileExtension(format);
    std::vector<OutputPath> plan;
    std::map<fs::path, size_t> taken;  // normal absolute output path -> the song that has it
    for (size_t i = 0; i < songs.size(); ++i) {
        const fs::path song(songs[i]);
        fs::path out = out_dir.empty() ? song : fs::path(out_dir) / song.filename();
        out.replace_extension(extension);
        const fs::path key = NormalAbsolute(out);
        OutputPath entry;
        if (const std::optional<size_t> replaced = song_at(out)) {
            entry.problem = *replaced == i ? "its output would replace the song itself"
                                           : "its output would replace the song " + songs[*replaced];
        } else if (const auto it = taken.find(key); it != taken.end()) {
            entry.problem = "same output file as " + songs[it->second];
        } else {
            taken.emplace(key, i);
            entry.path = out.string();
        }
        plan.push_back(std::move(entry));
    }
    return plan;
}

}  // namespace render
