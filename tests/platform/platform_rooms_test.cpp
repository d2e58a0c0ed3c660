// The platform's folders as the architecture draws them: the host programs
// reach the driver, the chip and the sound output through each room's door
// alone, and no folder of the platform includes, through others, itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = KORVANE_SOURCE_DIR;

// The project's own headers a file includes: "platform/fmdrv/fmdrv.h" ...
std::vector<std::string> Includes(const fs::path& file) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<std::string> found;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    }
    return found;
}

std::vector<fs::path> SourcesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".h" || ext == ".cpp") files.push_back(entry.path());
    }
    return files;
}

TEST(PlatformRooms, HostProgramsIncludeOnlyEachRoomsDoor) {
    const std::map<std::string, std::string> doors = {
        {"platform/fmdrv/", "platform/fmdrv/fmdrv.h"},
        {"platform/opl/", "platform/opl/opl.h"},
        {"platform/sound/", "platform/sound/sound.h"},
    };
    for (const char* host : {"app", "render"}) {
        for (const fs::path& file : SourcesUnder(kSource / host)) {
            for (const std::string& name : Includes(file)) {
                for (const auto& [room, door] : doors) {
                    if (name.starts_with(room)) {
                        EXPECT_EQ(name, door) << file.lexically_relative(kSource);
                    }
                }
            }
        }
    }
}

TEST(PlatformRooms, NoFolderOfThePlatformIncludesItselfThroughOthers) {
    // Folder to the folders its files include from, src/platform itself as "platform".
    std::map<std::string, std::set<std::string>> uses;
    for (const fs::path& file : SourcesUnder(kSource / "platform")) {
        const std::string folder = file.parent_path().lexically_relative(kSource).string();
        for (const std::string& name : Includes(file)) {
            if (!name.starts_with("platform/")) continue;
            const std::string other = fs::path(name).parent_path().string();
            if (other != folder) uses[folder].insert(other);
        }
    }
    // A depth-first walk: a folder met again on the path it is walked from is a circle.
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        state[folder] = 1;
        path.push_back(folder);
        for (const std::string& next : uses[folder]) {
            if (state[next] == 1) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    circle += *it + " -> ";
                ADD_FAILURE() << "an include circle: " << circle << next;
            } else if (state[next] == 0) {
                walk(next);
            }
        }
        path.pop_back();
        state[folder] = 2;
    };
    for (const auto& [folder, _] : uses) {
        if (state[folder] == 0) walk(folder);
    }
    EXPECT_GE(uses.size(), 10u);  // the walk saw the platform's folders
}

}  // namespace
