// korvane-render: renders CMF songs to sound files on the emulated PC and its
// FM driver, one machine per song, as many songs at once as there are cores
// (with a core that may run once per process, each job in a worker process
// of its own).
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_process/standard_descriptors.h"
#include "render/job_runner.h"
#include "render/output_paths.h"
#include "render/progress_bar.h"
#include "render/render_options.h"
#include "render/song_job.h"
#include "render/song_report.h"
#include "render/stop_signals.h"
#include "render/worker_process.h"

using namespace render;

int main(int argc, char** argv) {
    platform::OpenMissingStandardDescriptors();
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.options) return parsed.exit_code;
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
    {
        ProgressBar bar(ProgressBar::ShownOnStandardError(options.quiet), songs.size(), samples_played,
                        platform::kOplSampleRate);
        RunJobs(songs.size(), options.jobs, [&]() -> Job {
            // A core that may run once per process renders in a worker of
            // this job's own, song after song.
            const auto worker = options.core->once_per_process ? std::make_shared<WorkerProcess>(options) : nullptr;
            return [&, worker](size_t i) {
                SongResult result;
                if (!outputs[i].problem.empty()) {
                    result.problem = outputs[i].problem;
                } else {
                    const auto played = [&](uint64_t samples) { samples_played += samples; };
                    result = worker ? worker->Render(songs[i], outputs[i].path, played)
                                    : RenderSong(songs[i], outputs[i].path, options, played, StopSignal());
                }
                bar.SongDone();
                // Lines come out in the order the songs were named.
                std::lock_guard lock(report_lock);
                results[i] = std::move(result);
                finished[i] = true;
                // After a break only the songs that were complete by then are reported.
                for (; next_line < songs.size() && finished[next_line]; ++next_line) {
                    const SongResult& r = results[next_line];
                    if (r.outcome == SongOutcome::kFailed) any_failed = true;
                    if (options.quiet && r.outcome == SongOutcome::kEnded) continue;
                    if (r.outcome == SongOutcome::kFailed && r.problem == kInterrupted) continue;
                    bar.PrintLine(SongLine(songs[next_line], outputs[next_line].path, r, options.format));
                }
            };
        });
    }
    if (const int signal = StopSignal().load(); signal != 0) EndBySignal(signal);
    return any_failed ? 1 : 0;
}
