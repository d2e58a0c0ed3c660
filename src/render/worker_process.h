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
// none left. A worker never opens an output: its parent, which checked
// every output of the run, begins each song's file and hands the worker
// the open file to write.

// The parent's side of one worker.
class WorkerProcess {
public:
    explicit WorkerProcess(const RenderOptions& options) : options_(options) {}
    // The worker's socket closes: it has no song left, and ends.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts the worker; empty, or why it cannot be started.
    std::string Start();

    // Renders `song` to `out` in the worker, passing on the samples it
    // reports as played, and gives the file its final name. A stop asked
    // of this process goes on to the worker, which takes its unfinished
    // file away; so does this process's end, however it comes. A worker
    // that ends in the middle of a song (a kill, a crash, a signal of its
    // own) fails that song, its file taken away; one that ended while it
    // waited for a song is started afresh for it.
    SongResult Render(const std::string& song, const std::string& out,
                      const std::function<void(uint64_t samples)>& played);

private:
    int End();  // the worker's wait status

    const RenderOptions& options_;
    pid_t pid_ = -1;
    int socket_ = -1;  // our end of the worker's descriptor 3
};

// The worker's side (options.worker): renders each song its parent sends,
// into the file its parent hands it, and reports on descriptor 3 until its
// parent hangs up: between songs that is the end of the run, during one a
// stop. A signal of its own ends it as the signal asks, once its
// unfinished file is taken away. Started other than by its parent, over
// the parent's own socket, it refuses. Returns the exit status.
int RunWorker(const RenderOptions& options);

}  // namespace render
