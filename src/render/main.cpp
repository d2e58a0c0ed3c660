// korvane-render: renders CMF songs to sound files on the emulated PC and its
// FM driver, one machine per song, as many songs at once as there are cores
// (with a core that may run once per process, each job in a worker process
// of its own). A song that failed for want of a descriptor or memory beside
// other jobs is rendered again with fewer.
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_files/part_file.h"
#include "platform/host_process/standard_descriptors.h"
#include "render/job_runner.h"
#include "render/output_paths.h"
#include "render/progress_bar.h"
#include "render/render_options.h"
#include "render/song_job.h"
#include "render/song_report.h"
#include "render/standard_output.h"
#include "render/stop_signals.h"
#include "render/worker_process.h"

using namespace render;

int main(int argc, char** argv) {
    platform::OpenMissingStandardDescriptors();
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.out.empty()) WriteToStandardOutput(parsed.out);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.options) return StandardOutputFailed() ? 1 : parsed.exit_code;
    const RenderOptions& options = *parsed.options;
    InstallStopHandlers();
    if (options.worker) return RunWorker(options);

    const std::vector<std::string>& songs = options.songs;
    const std::vector<OutputPath> outputs = PlanOutputPaths(songs, options.out_dir, options.format);
    std::vector<SongResult> results(songs.size());
    std::vector<bool> finished(songs.size(), false);
    std::atomic<uint64_t> samples_played{0};
    std::mutex report_lock;
    size_t next_line = 0;
    bool any_failed = false;
    std::string no_job;  // why not even one job could start
    {
        ProgressBar bar(ProgressBar::ShownOnStandardError(options.quiet), songs.size(), samples_played,
                        platform::kOplSampleRate);
        no_job = RunJobs(songs.size(), options.jobs, [&](std::string& why_not) -> Job {
            // A core that may run once per process renders in a worker of
            // this job's own, song after song.
            std::shared_ptr<WorkerProcess> worker;
            if (options.core->once_per_process) {
                worker = std::make_shared<WorkerProcess>(options);
                why_not = worker->Start();
                if (!why_not.empty()) {
                    why_not = "cannot start a worker: " + why_not;
                    return {};
                }
            }
            return [&, worker](size_t i, bool alone) {
                SongResult result;
                uint64_t played_here = 0;
                if (!outputs[i].problem.empty()) {
                    result.problem = outputs[i].problem;
                } else {
                    const std::string& out = outputs[i].path;
                    const auto played = [&](uint64_t samples) {
                        samples_played += samples;
                        played_here += samples;
                    };
                    const auto begin_file = [&](std::string& why) { return platform::PartFile::Create(out, why); };
                    result = worker ? worker->Render(songs[i], out, played)
                                    : RenderSong(songs[i], out, begin_file, options, played, StopSignal());
                }
                // Tried again with fewer jobs, its sound so far not counted twice.
                if (!alone && WantedDescriptorOrMemory(result)) {
                    samples_played -= played_here;
                    return false;
                }
                if (!Interrupted(result)) bar.SongDone();
                // Lines come out in the order the songs were named.
                std::lock_guard lock(report_lock);
                results[i] = std::move(result);
                finished[i] = true;
                // After a break only the songs that were complete by then are reported.
                for (; next_line < songs.size() && finished[next_line]; ++next_line) {
                    const SongResult& r = results[next_line];
                    if (r.outcome == SongOutcome::kFailed) any_failed = true;
                    if (options.quiet && r.outcome == SongOutcome::kEnded && r.clipped == 0) continue;
                    if (Interrupted(r)) continue;
                    bar.PrintLine(SongLine(songs[next_line], outputs[next_line].path, r, options.format));
                }
                return true;
            };
        });
    }
    if (const int signal = StopSignal().load(); signal != 0) EndBySignal(signal);
    if (!no_job.empty()) std::fprintf(stderr, "korvane-render: %s\n", no_job.c_str());
    return any_failed || !no_job.empty() || StandardOutputFailed() ? 1 : 0;
}
