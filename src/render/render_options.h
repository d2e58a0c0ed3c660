#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/resident_driver/opl_chip.h"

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
    platform::OplCore core = platform::OplCore::kNuked;
    uint32_t rate = platform::kOplSampleRate;
    bool stereo = false;
    unsigned max_seconds = kDefaultMaxSeconds;
    unsigned jobs = 1;
    bool quiet = false;
    // Set only in a worker process: the one song's file (see worker_process.h).
    std::string worker_output;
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

// The command line of a worker that renders `song` to `out` as `options` ask.
std::vector<std::string> WorkerArguments(const RenderOptions& options, const std::string& song, const std::string& out);

}  // namespace render
