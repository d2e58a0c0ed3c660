#include "render/output_paths.h"

#include <filesystem>
#include <map>

namespace render {
namespace {

namespace fs = std::filesystem;

// The same file, spelt either way: an existing one by identity, else by its
// normal absolute form.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

}  // namespace

std::vector<OutputPath> PlanOutputPaths(const std::vector<std::string>& songs, const std::string& out_dir,
                                        FileFormat format) {
    const char* extension = format == FileFormat::kFlac ? ".flac" : ".wav";
    std::vector<OutputPath> plan;
    std::map<fs::path, size_t> taken;  // normal absolute output path -> the song that has it
    for (size_t i = 0; i < songs.size(); ++i) {
        const fs::path song(songs[i]);
        fs::path out = out_dir.empty() ? song : fs::path(out_dir) / song.filename();
        out.replace_extension(extension);
        std::error_code ec;
        const fs::path key = fs::absolute(out, ec).lexically_normal();
        OutputPath entry;
        if (SameFile(song, out)) {
            entry.problem = "its output would replace the song itself";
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
