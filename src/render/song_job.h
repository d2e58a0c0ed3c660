#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "render/render_options.h"
#include "render/song_header.h"

namespace platform {
class PartFile;
}

namespace render {

// How one song's render ended.
enum class SongOutcome {
    kEnded,   // the song ended and its last notes rang out
    kCut,     // still playing (if only its last notes ringing out) at the time limit: cut there, with a fade
    kFailed,  // nothing written; `problem` says why
};

struct SongResult {
    SongHeader header;
    double seconds = 0;    // of sound in the file
    uint64_t clipped = 0;  // samples clipped at the 16-bit samples' loudest
    SongOutcome outcome = SongOutcome::kFailed;
    std::string problem;
};

// The problem of a song whose render a break stopped.
inline constexpr const char* kInterrupted = "interrupted";
inline bool Interrupted(const SongResult& r) { return r.outcome == SongOutcome::kFailed && r.problem == kInterrupted; }

// Whether the song failed for want of a descriptor or of memory: what a
// run of fewer jobs at once may well have had to give it.
bool WantedDescriptorOrMemory(const SongResult& r);

// Begins the song's file under its temporary name, once the song has
// loaded: the part file of its output, or, in a worker, the one its parent
// began. Null with the reason.
using BeginFile = std::function<std::unique_ptr<platform::PartFile>(std::string& why_not)>;

// Renders the song file `song` to `out` (into the file `begin_file` gives)
// on an emulated PC of its own with the FM driver resident, as fast as the
// CPU allows. `played` hears of the samples the chip plays, block by block,
// for the progress bar. Once `stop` is nonzero the render ends, and its
// unfinished file is removed.
SongResult RenderSong(const std::string& song, const std::string& out, const BeginFile& begin_file,
                      const RenderOptions& options, const std::function<void(uint64_t samples)>& played,
                      const std::atomic<int>& stop);

}  // namespace render
