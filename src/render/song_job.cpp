#include "render/song_job.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/fmdrv/fmdrv.h"
#include "platform/host_files/part_file.h"
#include "platform/sound/sound.h"
#include "render/cut_fade.h"
#include "render/program_load.h"
#include "render/register_stream_job.h"
#include "render/resampler.h"
#include "render/sound_file_writer.h"

namespace render {
namespace {

using platform::FmDriver;
using platform::Registers;

constexpr uint32_t kChipRate = platform::kOplSampleRate;
// A cut song fades out over its last two seconds (or its second half, when
// the limit is shorter than four).
constexpr uint64_t kFadeSamples = 2 * kChipRate;
// The timer interrupt runs on the player's block grid: the DOSBox core's
// samples depend on where the chip's stream is cut, and so the file holds
// what the player's recording holds with either core.
constexpr size_t kBlock = platform::kOutputBlock;

SongResult Failed(SongResult result, std::string problem) {
    result.outcome = SongOutcome::kFailed;
    result.problem = std::move(problem);
    return result;
}

}  // namespace

SongResult RenderSong(const std::string& song_path, const std::string& out, const BeginFile& begin_file,
                      const RenderOptions& options, const std::function<void(uint64_t samples)>& played_samples,
                      const std::atomic<int>& stop) try {
    SongResult result;
    if (stop.load() != 0) return Failed(result, kInterrupted);
    platform::FmDriverOptions driver_options;
    driver_options.core = options.core;
    driver_options.audio = HoldsRegisterWrites(options.format) ? platform::AudioOutputKind::kRegisterStream
                                                               : platform::AudioOutputKind::kPull;
    platform::BootOptions boot;
    boot.residents.push_back(platform::FmDriverResident(driver_options));
    const auto machine = std::make_unique<platform::Pc>(std::move(boot));
    platform::Pc& pc = *machine;
    FmDriver* const driver = pc.resident<FmDriver>();
    if (!driver || driver->segment() == 0) return Failed(result, "the FM driver could not be installed");

    std::error_code ec;
    const LoadedSong song = LoadSong(pc, std::filesystem::absolute(song_path, ec).string());
    if (!song.problem.empty()) return Failed(result, song.problem);
    result.header = ReadSongHeader(pc.machine.memory(), song);
    std::string why_not;
    std::unique_ptr<platform::PartFile> file = begin_file(why_not);
    if (!file) return Failed(result, "cannot write " + out + ": " + why_not);
    if (HoldsRegisterWrites(options.format))
        return RecordRegisterStream(pc, *driver, song, *file, out, options, played_samples, stop, std::move(result));

    const std::unique_ptr<SoundFileWriter> writer =
        SoundFileWriter::Create(std::move(file), options.format, options.rate, options.stereo ? 2 : 1,
                                uint64_t(options.max_seconds + 1) * options.rate, result.header, why_not);
    if (!writer) return Failed(result, "cannot write " + out + ": " + why_not);
    std::optional<Resampler> resampler;
    if (options.rate != kChipRate) resampler.emplace(kChipRate, options.rate);
    uint64_t written = 0;
    bool writing = true;  // false once a write failed: the render stops there
    auto write = [&](std::span<const int16_t> samples, bool end) {
        if (resampler) samples = resampler->Convert(samples, end);
        written += samples.size();
        writing = writer->Append(samples);
    };

    const uint64_t cut = uint64_t(options.max_seconds) * kChipRate;
    CutWithFade cutter(cut, std::min(kFadeSamples, cut / 2), [&](std::span<const int16_t> s) { write(s, false); });
    // Through the driver's interrupt, exactly as the player starts a song.
    platform::StartCmfSong(pc.machine.memory(), song.block,
                           [&](Registers& r) { pc.machine.Intr(driver->vector(), r); });
    std::vector<int16_t> block(kBlock);
    bool ended = false;
    while (cutter.Room() > 0 && writing) {
        if (stop.load() != 0) return Failed(result, kInterrupted);
        const size_t want = size_t(std::min<uint64_t>(kBlock, cutter.Room()));
        const size_t played = driver->Render(std::span(block).first(want));
        played_samples(played);
        cutter.Take(std::span(block).first(played));
        if (played < want) {
            ended = true;
            break;
        }
    }
    // At the limit: still sounding (if only its last notes ringing out) is cut.
    int16_t probe = 0;
    const bool sounding = !ended && driver->Render(std::span(&probe, 1)) > 0;
    cutter.Finish(sounding);
    write({}, true);
    result.outcome = sounding ? SongOutcome::kCut : SongOutcome::kEnded;
    result.seconds = double(written) / double(options.rate);
    if (!writer->Commit(why_not)) return Failed(result, "cannot write " + out + ": " + why_not);
    return result;
} catch (const std::bad_alloc&) {
    SongResult result;
    return Failed(result, "out of memory");
} catch (const std::exception& e) {
    SongResult result;
    return Failed(result, e.what());
}

}  // namespace render
