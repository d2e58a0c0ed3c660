#include "render/register_stream_job.h"

#include <algorithm>
#include <span>
#include <variant>
#include <vector>

#include "platform/fmdrv/fmdrv.h"
#include "platform/sound/sound.h"
#include "render/dro_file.h"
#include "render/gzip.h"
#include "render/vgm_file.h"

namespace render {

SongResult RecordRegisterStream(platform::Pc& pc, platform::FmDriver& driver, const LoadedSong& song,
                                platform::PartFile& file, const std::string& out, const RenderOptions& options,
                                const std::function<void(uint64_t samples)>& played_samples,
                                const std::atomic<int>& stop, SongResult result) {
    const auto failed = [&](std::string problem) {
        result.outcome = SongOutcome::kFailed;
        result.problem = std::move(problem);
        return result;
    };
    std::variant<VgmFile, DroFile> stream;
    if (options.format == FileFormat::kDro) stream.emplace<DroFile>();
    const auto take_writes = [&] {
        const std::vector<platform::OplWrite> writes = driver.TakeRegisterWrites();
        std::visit([&](auto& encoder) { encoder.Add(writes); }, stream);
    };

    // Through the driver's interrupt, exactly as the player starts a song.
    platform::StartCmfSong(pc.machine.memory(), song.block,
                           [&](platform::Registers& r) { pc.machine.Intr(driver.vector(), r); });
    take_writes();
    // The music's time passes as for sound, block by block on the player's
    // grid; the samples are silence, only their count matters.
    const uint64_t cut = uint64_t(options.max_seconds) * platform::kOplSampleRate;
    std::vector<int16_t> block(platform::kOutputBlock);
    uint64_t end = 0;
    bool ended = false;
    while (end < cut) {
        if (stop.load() != 0) return failed(kInterrupted);
        const size_t want = size_t(std::min<uint64_t>(block.size(), cut - end));
        const size_t played = driver.Render(std::span(block).first(want));
        take_writes();
        played_samples(played);
        end += played;
        if (played < want) {
            ended = true;
            break;
        }
    }
    // At the limit: still sounding (if only its last notes ringing out) is
    // cut. What the driver writes from there on is past the file's end.
    int16_t probe = 0;
    const bool sounding = !ended && driver.Render(std::span(&probe, 1)) > 0;
    result.outcome = sounding ? SongOutcome::kCut : SongOutcome::kEnded;
    result.seconds = double(end) / platform::kOplSampleRate;

    std::string bytes = options.format == FileFormat::kDro ? std::get<DroFile>(stream).Finish(end)
                                                           : std::get<VgmFile>(stream).Finish(end, result.header);
    if (options.format == FileFormat::kVgz) bytes = Gzipped(bytes);
    std::string why_not;
    if (!file.Write(bytes, why_not) || !file.Commit(why_not)) return failed("cannot write " + out + ": " + why_not);
    return result;
}

}  // namespace render
