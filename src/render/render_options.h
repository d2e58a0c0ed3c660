#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/opl/opl.h"

namespace render {

enum class FileFormat { kWav, kFlac, kVgm, kVgz, kDro };

// The chip-music formats hold the driver's register writes, not sound.
inline bool HoldsRegisterWrites(FileFormat format) {
    return format == FileFormat::kVgm || format == FileFormat::kVgz || format == FileFormat::kDro;
}

// The format's file name extension, its dot included.
std::string FileExtension(FileFormat format);

// What the user asked of one run of korvane-render.
struct RenderOptions {
    static constexpr unsigned kDefaultMaxSeconds = 1800;

    std::vector<std::string> songs;
    std::string out_dir;  // empty: each file beside its song
    FileFormat format = FileFormat::kWav;
    const platform::OplCore* core = &platform::DefaultOplCore();
    uint32_t rate = platform::kOplSampleRate;
    bool stereo = false;
    unsigned max_seconds = kDefaultMaxSeconds;
    unsigned jobs = 1;
    bool quiet = false;
    // A worker process of a run (worker_process.h): its songs come from its parent.
    bool worker = false;
    // Every option the command line gave, "--name=value" each in the order
    // given, the songs left out: a worker started with them after --worker
    // parses the same options.
    std::vector<std::string> given_options;

    bool operator==(const RenderOptions&) const = default;
};

// The command line, or how the run ends without rendering: --help or
// --version (exit 0, its text on standard output) or bad usage (exit 2, the
// fault on standard error).
struct ParsedCommandLine {
    std::optional<RenderOptions> options;
    int exit_code = 0;
    std::string out, err;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace render
