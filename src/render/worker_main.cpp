#include <csignal>
#include <cstdio>
#include <memory>

#include "platform/host_files/part_file.h"
#include "render/stop_signals.h"
#include "render/worker_channel.h"
#include "render/worker_process.h"

namespace render {

int RunWorker(const RenderOptions& options) {
    if (!StartedByParent()) {
        std::fputs("korvane-render: --worker is only for the worker processes a run starts itself\n", stderr);
        return 2;
    }
    // A parent gone (its stop, or its end) is seen as a report that cannot
    // be sent, and stops the song.
    auto send = [](char tag, const std::string& payload) {
        if (!Send(kChannel, Message(tag, payload))) AskToStop(SIGPIPE);
    };
    Messages messages;
    const BeginFile begin_file = [&](std::string& why_not) -> std::unique_ptr<platform::PartFile> {
        send(kBegin, {});
        char tag = 0;
        std::string payload, problem, temporary;
        if (!Receive(messages, tag, payload) || tag != kFile) {
            AskToStop(SIGPIPE);
            why_not = "the run has ended";
            return nullptr;
        }
        Fields file(payload);
        const int fd = messages.TakeDescriptor();
        if (!file.Get(problem) || !file.Get(temporary) || !problem.empty() || fd < 0) {
            if (fd >= 0) ::close(fd);
            why_not = problem.empty() ? "no file came from the run" : problem;
            return nullptr;
        }
        return platform::PartFile::Adopt(fd, temporary);
    };
    for (;;) {
        char tag = 0;
        std::string payload, song, out;
        // The end of the run, between songs; or a signal of its own while it waited.
        if (!Receive(messages, tag, payload)) break;
        Fields fields(payload);
        if (tag != kSong || !fields.Get(song) || !fields.Get(out)) return 2;
        uint64_t unreported = 0;
        auto report_played = [&] {
            std::string samples;
            PutValue(samples, unreported);
            send(kPlayed, samples);
            unreported = 0;
        };
        const SongResult result = RenderSong(
            song, out, begin_file, options,
            [&](uint64_t samples) {
                unreported += samples;
                if (unreported >= kReportEvery) report_played();
            },
            StopSignal());
        // Its unfinished file is gone by now.
        if (StopSignal().load() != 0) break;
        if (unreported > 0) report_played();
        send(kResult, ResultPayload(result));
    }
    if (const int signal = StopSignal().load(); signal != 0) EndBySignal(signal);
    return 0;
}

}  // namespace render
