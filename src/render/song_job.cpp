#include "render/song_job.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fmdrv/fmdrv.h"
#include "platform/host_files/part_file.h"
#include "platform/sound/sound.h"
#include "render/cut_fade.h"
#include "render/program_load.h"
#include "render/register_stream_job.h"
#include "render/resampler.h"
#include "render/sample_levels.h"
#include "render/song_passes.h"
#include "render/sound_file_writer.h"

namespace render {
namespace {

using platform::FmDriver;

constexpr uint32_t kChipRate = platform::kOplSampleRate;
// A cut song fades out over its last two seconds (or its second half, when
// the limit is shorter than four).
constexpr uint64_t kFadeSamples = 2 * kChipRate;
// The timer interrupt runs on the player's block grid: the DOSBox core's
// samples depend on where the chip's stream is cut, and so the file holds
// what the player's recording holds with either core.
constexpr size_t kBlock = platform::kOutputBlock;
// The loudest level a render makes, one the writer rounds: the gain at its
// most (60 dB, a thousand times) on the chip's loudest sample, doubled for
// what the resampler may overshoot.
static_assert(RenderOptions::kMaxGainDb <= 60 && 32768.0 * 1000 * 2 < kMostLevel);
// A resampler's buffers grow over its first blocks, and then no more.
constexpr uint64_t kResamplerSettled = 64 * kBlock;

// The host folders' names, read once a run (once a process: a worker's
// run is its own), whichever song's machine names a song of a folder first.
const std::shared_ptr<platform::FolderNames>& RunsFolderNames() {
    static const auto names = std::make_shared<platform::FolderNames>();
    return names;
}

std::mutex& Beginnings() {
    static std::mutex lock;
    return lock;
}

SongResult Failed(SongResult result, std::string problem) {
    result.outcome = SongOutcome::kFailed;
    result.problem = std::move(problem);
    return result;
}

// Whether `text` ends with `end`, in any letter case.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           ::strncasecmp(text.data() + text.size() - end.size(), end.data(), end.size()) == 0;
}

}  // namespace

// Allocates nothing: it is asked of songs that failed for want of memory.
bool WantedDescriptorOrMemory(const SongResult& r) {
    if (r.outcome != SongOutcome::kFailed) return false;
    // The reason ends the problem, after what was being done and to which
    // file: the system's words for it, DOS's ("too many open files") and
    // our own and the libraries' ("out of memory").
    for (const int error : {EMFILE, ENFILE, ENOMEM}) {
        if (EndsWith(r.problem, std::strerror(error))) return true;
    }
    return EndsWith(r.problem, "out of memory");
}

SongResult RenderSong(const std::string& song_path, const std::string& out, const BeginFile& begin_file,
                      const RenderOptions& options, const std::function<void(uint64_t samples)>& played_samples,
                      const std::atomic<int>& stop) try {
    SongResult result;
    if (stop.load() != 0) return Failed(result, kInterrupted);
    // Songs begin one at a time, each taking what it needs while no other
    // does: the room a resampler is begun with (resampler.h) is then still
    // there as it is made and as its buffers grow over the first blocks.
    // After its beginning a song takes no more memory until its end.
    std::unique_lock beginning(Beginnings());
    platform::FmDriverOptions driver_options;
    driver_options.core = options.core;
    driver_options.audio = HoldsRegisterWrites(options.format) ? platform::AudioOutputKind::kRegisterStream
                                                               : platform::AudioOutputKind::kPull;
    platform::BootOptions boot;
    boot.dos.folder_names = RunsFolderNames();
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
    if (HoldsRegisterWrites(options.format)) {
        beginning.unlock();
        return RecordRegisterStream(pc, *driver, song, *file, out, options, played_samples, stop, std::move(result));
    }

    const std::unique_ptr<SoundFileWriter> writer =
        SoundFileWriter::Create(std::move(file), options.format, options.rate, options.stereo,
                                uint64_t(options.max_seconds + 1) * options.rate, result.header, why_not);
    if (!writer) return Failed(result, "cannot write " + out + ": " + why_not);
    std::optional<Resampler> resampler;
    if (options.rate != kChipRate) resampler.emplace(kChipRate, options.rate);
    uint64_t written = 0;
    bool writing = true;  // false once a write failed: the render stops there
    // A block at a time (a fade's end, held back, comes all at once), so
    // that what grows with the samples given at once, the resampler's
    // buffers and the writer's, has grown by the end of the song's beginning.
    auto write = [&](std::span<const float> samples, bool end) {
        do {
            const std::span<const float> piece = samples.first(std::min(samples.size(), kBlock));
            samples = samples.subspan(piece.size());
            const std::span<const float> made = resampler ? resampler->Convert(piece, end && samples.empty()) : piece;
            written += made.size();
            writing = writer->Append(made);
        } while (!samples.empty() && writing);
    };

    const uint64_t cut = uint64_t(options.max_seconds) * kChipRate;
    CutWithFade cutter(cut, std::min(kFadeSamples, cut / 2), [&](std::span<const float> s) { write(s, false); });
    const bool fading = options.fade_seconds > 0;
    const uint64_t fade = uint64_t(std::llround(options.fade_seconds * kChipRate));
    const double gain = std::pow(10.0, options.gain_db / 20);
    SongPasses passes(pc, *driver, song.block, options.loops,
                      fading ? AfterTheLastPass::kPlayOn : AfterTheLastPass::kRingOut);
    std::vector<int16_t> block(kBlock);
    std::vector<float> level(kBlock);
    uint64_t at = 0;  // chip samples played
    bool ended = false;
    bool faded = false;
    if (!resampler) beginning.unlock();
    while (cutter.Room() > 0 && writing) {
        if (stop.load() != 0) return Failed(result, kInterrupted);
        const size_t want = size_t(std::min<uint64_t>(kBlock, cutter.Room()));
        size_t played = passes.Render(std::span(block).first(want));
        played_samples(played);
        // The fade begins with the pass after the last asked for, and its
        // end is the file's.
        const bool fade_begun = fading && passes.starts().size() > options.loops;
        const uint64_t fade_start = fade_begun ? passes.starts()[options.loops] : UINT64_MAX;
        if (fade_begun && at + played >= fade_start + fade) {
            played = size_t(fade_start + fade - at);
            faded = true;
        }
        if (at + played <= fade_start) {
            Amplify(std::span(block).first(played), gain, level);
        } else {
            for (size_t i = 0; i < played; ++i) level[i] = float(block[i] * gain * FadeLevel(at + i, fade_start, fade));
        }
        cutter.Take(std::span(level).first(played));
        at += played;
        if (beginning && at >= kResamplerSettled) beginning.unlock();
        if (faded) break;
        if (played < want) {
            ended = true;
            break;
        }
    }
    // At the limit: still sounding (if only its last notes ringing out) is cut.
    int16_t probe = 0;
    const bool sounding = !ended && !faded && passes.Render(std::span(&probe, 1)) > 0;
    cutter.Finish(sounding);
    write({}, true);
    result.outcome = sounding ? SongOutcome::kCut : SongOutcome::kEnded;
    result.seconds = double(written) / double(options.rate);
    result.clipped = writer->clipped();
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
