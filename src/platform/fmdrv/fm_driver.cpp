#include "platform/fmdrv/fmdrv.h"

#include <adplug/opl.h>
#include <adplug/silentopl.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/fmdrv/driver_functions.h"
#include "platform/fmdrv/fm_playback.h"
#include "platform/host_files/sound_part_file.h"
#include "platform/host_text/printable.h"
#include "platform/sound/background_writer.h"
#include "platform/sound/click_free_output.h"
#include "platform/sound/output_files.h"
#include "platform/sound/silent_clock.h"
#include "platform/sound/sound_route.h"

namespace platform {
namespace {

constexpr char kSignature[] = "FMDRV";  // and its zero byte

// The longest the end of a run waits for a chip ringing out: its longest
// ring-out, and time for the device to play it.
constexpr auto kLongestLinger = std::chrono::milliseconds(2500);

}  // namespace

FmDriver::FmDriver(Pc& pc, FmDriverOptions options)
    : pc_(pc),
      options_(std::move(options)),
      // A sound library being opened has standard error shut for its noise,
      // for ever when its server hangs: the notices go where it was.
      notice_fd_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    for (const std::string& line : options_.notices) notices_.push_back({line});
    Memory& memory = pc.machine.memory();
    const MemoryArena::Result block = pc.dos.arena().AllocateForProgram(kParagraphs);
    if (block.error != 0) {
        Tell("no memory to stay resident in; the program finds no driver.");
        return;
    }
    segment_ = block.segment;
    vector_ = options_.vector;

    // The block is laid out as a resident .COM program's: its PSP begins
    // with INT 20h; at 100h a jump over the signature to the entry.
    memory.Write16(FarPtr{segment_, 0}.Linear(), 0x20CD);
    memory.Write8(FarPtr{segment_, 0x0100}, 0xEB);
    memory.Write8(FarPtr{segment_, 0x0101}, uint8_t(kEntryOffset - 0x0102));
    memory.Write8(FarPtr{segment_, 0x0102}, 0x90);
    for (uint16_t i = 0; i < sizeof kSignature; ++i) {
        memory.Write8(FarPtr{segment_, uint16_t(kSignatureOffset + i)}, uint8_t(kSignature[i]));
    }
    memory.Write8(default_status_address(), 0);
    memory.Write8(FarPtr{segment_, kEntryOffset}, 0xCF);  // IRET, where host code stands in

    // No output replaces a file the command line names: the song would be
    // gone before the program loaded it. `instead` says what is done without
    // it; with none (the recording), the line says the music went unheard.
    const auto names_a_parameter = [&](const char* setting, const std::string& path, const char* instead) {
        if (path.empty() || !pc.dos.ParameterNamesFile(path)) return false;
        const std::string line =
            std::string(setting) + Printable(path) + " names a file on the command line and would replace it";
        if (instead) {
            Tell(line + "; " + instead + ".");
        } else {
            Tell(line, true);
        }
        return true;
    };
    if (names_a_parameter("KORVANE_OPL_LOG=", options_.opl_log_path, "no register log was written"))
        options_.opl_log_path.clear();
    if (names_a_parameter("KORVANE_FMDRV_LOG=", options_.call_log_path, "no call log was written"))
        options_.call_log_path.clear();
    const bool record =
        options_.audio == AudioOutputKind::kWav && !names_a_parameter("KORVANE_AUDIO=wav:", options_.wav_path, nullptr);

    std::string why_not;
    if (!options_.opl_log_path.empty()) {
        opl_log_ = LogFile::Create(options_.opl_log_path, why_not);
        if (!opl_log_)
            Tell("cannot write the register log " + Printable(options_.opl_log_path) + " (" + Printable(why_not) +
                 ").");
    }
    if (!options_.call_log_path.empty()) {
        call_log_ = LogFile::Create(options_.call_log_path, why_not);
        if (!call_log_)
            Tell("cannot write the call log " + Printable(options_.call_log_path) + " (" + Printable(why_not) + ").");
    }
    if (record) {
        wav_ = StartRecording(options_.wav_path, why_not);
        if (!wav_) Tell("cannot record to " + Printable(options_.wav_path) + " (" + Printable(why_not) + ")", true);
    }
    if (opl_log_ || call_log_ || wav_) writer_ = std::make_unique<BackgroundWriter>();

    // The register stream is the driver's, not the chip's: no chip plays it.
    const bool register_stream = options_.audio == AudioOutputKind::kRegisterStream;
    chip_ = register_stream ? OplChip(std::make_unique<CSilentopl>().release()) : MakeOplChip(*options_.core);
    // A listener hears the chip ring on after the music, as the card's did;
    // renderings and recordings end alike every time.
    const RingOut ring_out = options_.audio == AudioOutputKind::kDevice ? RingOut::kUntilSilent : RingOut::kFixed;
    playback_ = std::make_unique<FmPlayback>(memory, pc.dos.arena(), *chip_, default_status_address(),
                                             opl_log_ != nullptr, ring_out, register_stream);
    FlushRegisterLog();

    // The handler and the shutdown hook reach the driver through a link the
    // destructor cuts, so neither can call into a driver that is gone.
    hook_link_ = std::make_shared<FmDriver*>(this);
    const FarPtr entry{segment_, kEntryOffset};
    pc.machine.RegisterHandler(entry, [link = hook_link_](Registers& regs) {
        if (*link != nullptr) (*link)->Service(regs);
    });
    pc.machine.SetVector(vector_, entry);
    pc.runtime.shutdown_hooks.push_back([link = hook_link_] {
        if (*link != nullptr) (*link)->Shutdown();
    });

    StartOutput();
}

FmDriver::~FmDriver() {
    Shutdown();
    if (hook_link_) *hook_link_ = nullptr;
}

void FmDriver::StartOutput() {
    const auto timer = [this](std::span<int16_t> out) { TimerInterrupt(out); };
    switch (options_.audio) {
        case AudioOutputKind::kPull:
        case AudioOutputKind::kRegisterStream: return;
        case AudioOutputKind::kDevice:
            if (!options_.open_sound_device) {
                Tell("no sound device: this program has none", true);
                break;
            }
            route_ = std::make_unique<SoundRoute>(
                SoundRoute::Driver{
                    .interrupt = [this](std::span<int16_t> out) { return TimerInterrupt(out); },
                    .chip_running = [this] { return HeardNow().chip_running; },
                    .now =
                        [this] {
                            std::lock_guard lock(mutex_);
                            return playback_->bus().now();
                        },
                    .wake_line = &pc_.machine.wake_line(),
                },
                options_.open_sound_device);
            return;
        case AudioOutputKind::kSilent:
        case AudioOutputKind::kWav: break;
    }
    clock_ = std::make_unique<SilentClock>(timer, options_.speed);
}

FmDriver::Heard FmDriver::HeardNow() const {
    std::lock_guard lock(mutex_);
    return {playback_->music_active(), playback_->chip_running()};
}

// A device that holds much of the stream replaces it when what the chip
// plays changes: a pause is silence at once, and so on.
void FmDriver::HeardChange(Heard before) {
    if (!route_) return;
    const Heard after = HeardNow();
    if (after == before) return;
    using Held = ClickFreeOutput::Held;
    if (!after.chip_running) {
        route_->Changed(after.music_active ? Held::kKeep : Held::kDrop);  // paused, or stood still
    } else if (before.music_active && !after.music_active) {
        route_->Changed(Held::kJump);  // stopped: the ringing out begins here
    } else {
        route_->Changed(Held::kKeep);  // resumed, or a song started
    }
}

bool FmDriver::Lingering() const { return route_ && route_->Lingering(); }

void FmDriver::CutLinger() {
    if (!playback_) return;
    const Heard before = HeardNow();
    {
        std::lock_guard lock(mutex_);
        playback_->CutRingOut();
    }
    HeardChange(before);
}

size_t FmDriver::TimerInterrupt(std::span<int16_t> out) {
    // Program calls go first: the clock may run blocks back to back, and a
    // call must not wait behind all of them.
    while (callers_waiting_.load() > 0) std::this_thread::yield();
    const auto interrupt_line = pc_.machine.AcceptHardwareInterrupt();
    std::lock_guard lock(mutex_);
    const size_t played = playback_->Interrupt(out);
    if (wav_ && played > 0) {
        writer_->Post(
            [wav = wav_.get(), samples = std::vector<int16_t>(out.begin(), out.begin() + std::ptrdiff_t(played))] {
                wav->Append(samples);
            });
    }
    FlushRegisterLog();
    return played;
}

size_t FmDriver::Render(std::span<int16_t> mono) {
    const bool pulled = options_.audio == AudioOutputKind::kPull || options_.audio == AudioOutputKind::kRegisterStream;
    if (!pulled || !playback_) return 0;
    return TimerInterrupt(mono);
}

std::vector<OplWrite> FmDriver::TakeRegisterWrites() {
    if (!playback_) return {};
    std::lock_guard lock(mutex_);
    return playback_->bus().TakeWrites();
}

bool FmDriver::MusicActive() const {
    if (!playback_) return false;
    std::lock_guard lock(mutex_);
    return playback_->music_active();
}

void FmDriver::Service(Registers& r) {
    const Registers in = r;
    Heard before;
    {
        callers_waiting_.fetch_add(1);
        std::lock_guard lock(mutex_);
        callers_waiting_.fetch_sub(1);
        before = {playback_->music_active(), playback_->chip_running()};
        CallFmFunction(*playback_, r);
        music_played_ = music_played_ || playback_->music_active();
        if (call_log_) {
            char line[64];
            const int n = std::snprintf(line, sizeof line, "FN=%u AX=%04X CX=%04X DX=%04X DI=%04X -> %04X\n",
                                        unsigned(in.bx), in.ax, in.cx, in.dx, in.di, r.ax);
            writer_->Post([log = call_log_.get(), text = std::string(line, size_t(n))] { log->Append(text); });
        }
        FlushRegisterLog();
    }
    // Out of the lock: the device's thread takes it for its blocks.
    HeardChange(before);
}

void FmDriver::Tell(std::string text, bool unheard) { notices_.push_back({"FM driver: " + std::move(text), unheard}); }

void FmDriver::FlushRegisterLog() {
    if (!opl_log_) return;
    std::string lines = playback_->bus().TakeLog();
    if (lines.empty()) return;
    writer_->Post([log = opl_log_.get(), text = std::move(lines)] { log->Append(text); });
}

void FmDriver::Shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    // A chip ringing out that the run did not wait for (no console did)
    // plays out here.
    for (const auto until = std::chrono::steady_clock::now() + kLongestLinger;
         Lingering() && std::chrono::steady_clock::now() < until;) {
        pollfd wake{pc_.machine.wake_line().fd(), POLLIN, 0};
        ::poll(&wake, 1, 50);
        pc_.machine.wake_line().Take();
    }
    if (route_) {
        for (std::string& line : route_->Close(music_played_)) Tell(std::move(line));
    }
    clock_.reset();
    if (playback_) {
        std::lock_guard lock(mutex_);
        // A recording ends with the last notes rung out, however soon the
        // program exits after its music.
        if (wav_) {
            std::vector<int16_t> block(kOutputBlock);
            while (!playback_->music_active() && playback_->chip_running()) {
                const size_t played = playback_->Interrupt(block);
                writer_->Post([wav = wav_.get(),
                               samples = std::vector<int16_t>(block.begin(), block.begin() + std::ptrdiff_t(played))] {
                    wav->Append(samples);
                });
            }
        }
        FlushRegisterLog();
    }
    writer_.reset();
    std::string why_not;
    if (wav_ && !wav_->Commit(why_not))
        Tell("cannot complete the recording " + Printable(options_.wav_path) + " (" + Printable(why_not) +
             "); it was not written.");
    if (opl_log_ && !opl_log_->Close())
        Tell("the register log " + Printable(options_.opl_log_path) + " is incomplete: a write failed.");
    if (call_log_ && !call_log_->Close())
        Tell("the call log " + Printable(options_.call_log_path) + " is incomplete: a write failed.");
    std::string text;
    for (const Notice& line : notices_) text += line.text + (line.unheard ? SilenceEnding(music_played_) : "") + "\n";
    notices_.clear();
    for (size_t done = 0; notice_fd_ >= 0 && done < text.size();) {
        const ssize_t n = ::write(notice_fd_, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    if (notice_fd_ >= 0) ::close(notice_fd_);
    notice_fd_ = -1;
}

InstallResident FmDriverResident(FmDriverOptions options) {
    return [options = std::move(options)](Pc& pc) -> std::unique_ptr<ResidentProgram> {
        if (!options.resident) return nullptr;
        return std::make_unique<FmDriver>(pc, options);
    };
}

}  // namespace platform
