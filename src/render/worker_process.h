#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "render/render_options.h"
#include "render/song_job.h"

namespace render {

// A core that may run once per process (the DOSBox core keeps its state in
// tables shared by a whole process) renders its songs side by side only in
// processes apart: workers, korvane-render itself started again with
// --worker and the run's own options. Each job of the run has one, which
// renders the songs the job hands it, one after another, until the job has
// none left.

// The parent's side of one worker, started at its first song.
class WorkerProcess {
public:
    explicit WorkerProcess(const RenderOptions& options) : options_(options) {}
    // The worker's control pipe closes: it has no song left, and ends.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Renders `song` to `out` in the worker, passing on the samples it
    // reports as played. A stop asked of this process goes on to the
    // worker, which takes its unfinished file away; so does this process's
    // end, however it comes. A worker that died is started afresh for the
    // next song.
    SongResult Render(const std::string& song, const std::string& out,
                      const std::function<void(uint64_t samples)>& played);

private:
    std::string Start();  // empty, or why no worker could be started
    int End();            // the worker's wait status

    const RenderOptions& options_;
    pid_t pid_ = -1;
    int control_ = -1;  // our end of the worker's standard input
    int report_ = -1;   // the read end of its descriptor 3
};

// The worker's side (options.worker): renders each song its parent sends
// and reports on descriptor 3, until its standard input, the parent's
// control pipe, ends: between songs that is the end of the run, during one
// a stop. Returns the exit status.
int RunWorker(const RenderOptions& options);

}  // namespace render
