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
#include "platform/host_text/printable.h"
#include "platform/pc.h"
#include "platform/sound/click_free_output.h"
#include "platform/sound/recorder.h"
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
    if (!TakeResidentBlock()) return;
    KeepSongsFromOutputs();
    recorder_ =
        std::make_unique<Recorder>(Recorder::Paths{options_.opl_log_path, options_.call_log_path,
                                                   options_.audio == AudioOutputKind::kWav ? options_.wav_path : ""},
                                   [this](std::string text, bool unheard) { Tell(std::move(text), unheard); });
    StartPlayback();
    HookInterrupt();
    StartOutput();
}

// The block is laid out as a resident .COM program's: its PSP begins with
// INT 20h; at 100h a jump over the signature to the entry.
bool FmDriver::TakeResidentBlock() {
    const MemoryArena::Result block = pc_.dos.arena().AllocateForProgram(kParagraphs);
    if (block.error != 0) {
        Tell("no memory to stay resident in; the program finds no driver.");
        return false;
    }
    segment_ = block.segment;
    vector_ = options_.vector;
    Memory& memory = pc_.machine.memory();
    memory.Write16(FarPtr{segment_, 0}.Linear(), 0x20CD);
    memory.Write8(FarPtr{segment_, 0x0100}, 0xEB);
    memory.Write8(FarPtr{segment_, 0x0101}, uint8_t(kEntryOffset - 0x0102));
    memory.Write8(FarPtr{segment_, 0x0102}, 0x90);
    for (uint16_t i = 0; i < sizeof kSignature; ++i) {
        memory.Write8(FarPtr{segment_, uint16_t(kSignatureOffset + i)}, uint8_t(kSignature[i]));
    }
    memory.Write8(default_status_address(), 0);
    memory.Write8(FarPtr{segment_, kEntryOffset}, 0xCF);  // IRET, where host code stands in
    return true;
}

// No output replaces a file the command line names: the song would be gone
// before the program loaded it. Each such output is left out, with a line
// that says what is done without it; with none (the recording), that the
// music went unheard.
void FmDriver::KeepSongsFromOutputs() {
    const auto keep_from = [&](const char* setting, std::string& path, const char* instead) {
        if (path.empty() || !pc_.dos.ParameterNamesFile(path)) return;
        const std::string line =
            std::string(setting) + Printable(path) + " names a file on the command line and would replace it";
        if (instead) {
            Tell(line + "; " + instead + ".");
        } else {
            Tell(line, true);
        }
        path.clear();
    };
    keep_from("KORVANE_OPL_LOG=", options_.opl_log_path, "no register log was written");
    keep_from("KORVANE_FMDRV_LOG=", options_.call_log_path, "no call log was written");
    if (options_.audio == AudioOutputKind::kWav) keep_from("KORVANE_AUDIO=wav:", options_.wav_path, nullptr);
}

void FmDriver::StartPlayback() {
    // The register stream is the driver's, not the chip's: no chip plays it.
    const bool register_stream = options_.audio == AudioOutputKind::kRegisterStream;
    chip_ = register_stream ? OplChip(std::make_unique<CSilentopl>().release()) : MakeOplChip(*options_.core);
    // A listener hears the chip ring on after the music, as the card's did;
    // renderings and recordings end alike every time.
    const RingOut ring_out = options_.audio == AudioOutputKind::kDevice ? RingOut::kUntilSilent : RingOut::kFixed;
    playback_ = std::make_unique<FmPlayback>(pc_.machine.memory(), pc_.dos.arena(), *chip_, default_status_address(),
                                             recorder_->logs_registers(), ring_out, register_stream);
    FlushRegisterLog();
}

// The handler and the shutdown hook reach the driver through a link the
// destructor cuts, so neither can call into a driver that is gone.
void FmDriver::HookInterrupt() {
    hook_link_ = std::make_shared<FmDriver*>(this);
    const FarPtr entry{segment_, kEntryOffset};
    pc_.machine.RegisterHandler(entry, [link = hook_link_](Registers& regs) {
        if (*link != nullptr) (*link)->Service(regs);
    });
    pc_.machine.SetVector(vector_, entry);
    pc_.runtime.shutdown_hooks.push_back([link = hook_link_] {
        if (*link != nullptr) (*link)->Shutdown();
    });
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
    recorder_->Record(out.first(played));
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
        if (recorder_->logs_calls()) {
            char line[64];
            const int n = std::snprintf(line, sizeof line, "FN=%u AX=%04X CX=%04X DX=%04X DI=%04X -> %04X\n",
                                        unsigned(in.bx), in.ax, in.cx, in.dx, in.di, r.ax);
            recorder_->LogCall(std::string(line, size_t(n)));
        }
        FlushRegisterLog();
    }
    // Out of the lock: the device's thread takes it for its blocks.
    HeardChange(before);
}

void FmDriver::Tell(std::string text, bool unheard) { notices_.push_back({"FM driver: " + std::move(text), unheard}); }

void FmDriver::FlushRegisterLog() {
    if (playback_->bus().logging()) recorder_->LogRegisters(playback_->bus().TakeLog());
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
        if (recorder_->records()) {
            std::vector<int16_t> block(kOutputBlock);
            while (!playback_->music_active() && playback_->chip_running()) {
                recorder_->Record(std::span(block).first(playback_->Interrupt(block)));
            }
        }
        FlushRegisterLog();
    }
    if (recorder_) recorder_->Finish([this](std::string text, bool unheard) { Tell(std::move(text), unheard); });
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
