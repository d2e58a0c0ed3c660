#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/fmdrv/fmdrv.h"
#include "platform/host_files/part_file.h"
#include "platform/pc.h"
#include "render/program_load.h"
#include "render/render_options.h"
#include "render/song_job.h"

namespace render {

// Starts the loaded song on `driver`, in its register-stream mode, and
// writes the driver's register writes into `file`, the part file of `out`,
// in the chip-music format asked: every one from the reset at boot on, in order, up to where the
// sound file would end (the last notes rung out, or the time limit, where
// the stream simply stops). `result` holds the song's header; the outcome
// goes back in it, or the problem.
SongResult RecordRegisterStream(platform::Pc& pc, platform::FmDriver& driver, const LoadedSong& song,
                                platform::PartFile& file, const std::string& out, const RenderOptions& options,
                                const std::function<void(uint64_t samples)>& played, const std::atomic<int>& stop,
                                SongResult result);

}  // namespace render
