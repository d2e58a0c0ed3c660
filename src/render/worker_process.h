#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "render/render_options.h"
#include "render/song_job.h"

namespace render {

// A song rendered by a process of its own, korvane-render itself started
// again for one song: the DOSBox core keeps its state in tables shared by a
// whole process, so its songs render side by side only in processes apart.
//
// The parent's side: renders `song` to `out` in a worker, passing on the
// samples it reports as played, and returns its result. A stop asked of
// this process goes on to the worker, which takes its unfinished file away;
// so does this process's end, however it comes.
SongResult RenderInWorker(const std::string& song, const std::string& out, const RenderOptions& options,
                          const std::function<void(uint64_t samples)>& played);

// The worker's side, for a command line that names an output file of its
// own (options.worker_output): renders the one song and reports on
// descriptor 3, and stops when its standard input, the parent's control
// pipe, ends. Returns the exit status.
int RunWorker(const RenderOptions& options);

}  // namespace render
