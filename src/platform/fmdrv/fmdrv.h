#pragma once
// The resident FM driver's door: what a host installs on its PC, and how it
// starts a song there and takes the samples or the register writes it makes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/fmdrv/cmf_layout.h"  // what a host reads of a song's header, as the driver does
#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"
#include "platform/machine/registers.h"
#include "platform/opl/opl.h"
#include "platform/resident_program.h"
#include "platform/sound/sound.h"

class Copl;

namespace platform {

class FmPlayback;
class Pc;
class Recorder;
class SilentClock;
class SoundRoute;

// Where the driver's music goes.
enum class AudioOutputKind {
    kDevice,  // the sound device open_sound_device opens; a silent clock when there is none
    kSilent,  // a silent real-time clock (KORVANE_AUDIO=none)
    kWav,     // a silent clock, recording what the chip plays (KORVANE_AUDIO=wav:PATH)
    kPull,    // no clock: the host asks for samples with FmDriver::Render
    // No clock and no chip: the host runs the music's time with
    // FmDriver::Render, whose samples stay silent, and takes the register
    // writes with FmDriver::TakeRegisterWrites.
    kRegisterStream,
};

// How the emulated PC's FM driver is set up: from the host environment for
// the player, directly for tests and the render tool.
struct FmDriverOptions {
    bool resident = true;                     // KORVANE_FMDRV=none: not installed
    uint8_t vector = 0x80;                    // KORVANE_FMDRV=<hex 00-FF>
    const OplCore* core = &DefaultOplCore();  // KORVANE_OPL=<a core's name>
    AudioOutputKind audio = AudioOutputKind::kDevice;
    std::string wav_path;       // for kWav
    unsigned speed = 1;         // KORVANE_SPEED=N: the silent clock runs N times faster
    std::string opl_log_path;   // KORVANE_OPL_LOG: one line per chip register write
    std::string call_log_path;  // KORVANE_FMDRV_LOG: one line per driver call
    // Opens the sound device for kDevice (SoundDevice::Open); without it,
    // a silent clock. The host that plays aloud hands it in, so a host that
    // never does (the render tool) links no sound library.
    SoundOutput::Open open_sound_device;
    // Settings that were not understood, each one line for standard error.
    std::vector<std::string> notices;

    static FmDriverOptions FromHostEnvironment();
    // The same from any lookup (nullptr: not set).
    static FmDriverOptions FromEnvironment(const std::function<const char*(const char*)>& lookup);
};

// The resident FM music driver of the emulated PC: a DOS block of its own
// with "FMDRV" at offset 103h, its handler on a software interrupt, and
// behind it the CMF sequencer, the OPL2 chip and the audio output. Installed
// at boot (see FmDriverResident) and owned by the Pc it lives in. Its
// functions and their replies are listed in driver_functions.h.
class FmDriver : public ResidentProgram {
public:
    static constexpr uint16_t kParagraphs = 0x20;
    static constexpr uint16_t kSignatureOffset = 0x0103;
    static constexpr uint16_t kDefaultStatusOffset = 0x0109;
    static constexpr uint16_t kEntryOffset = 0x0110;

    FmDriver(Pc& pc, FmDriverOptions options);
    ~FmDriver() override;
    FmDriver(const FmDriver&) = delete;
    FmDriver& operator=(const FmDriver&) = delete;

    uint16_t segment() const { return segment_; }
    uint8_t vector() const { return vector_; }
    FarPtr default_status_address() const { return FarPtr{segment_, kDefaultStatusOffset}; }

    // Pull modes: runs the timer interrupt for `mono.size()` samples at the
    // chip's rate, exactly as the output thread would, and returns how many
    // the chip played: fewer than asked (0 on later calls) once the music is
    // over and its last notes have rung out, or while it is paused. The
    // samples returned, call after call, are what a wav: recording holds
    // (kRegisterStream: silence, the chip's count all the same). Other
    // modes: 0.
    size_t Render(std::span<int16_t> mono);
    // kRegisterStream: every register write the driver made since the last
    // call (from the reset at boot on), in order, with its moment. Other
    // modes: none.
    std::vector<OplWrite> TakeRegisterWrites();
    // A song is playing or paused.
    bool MusicActive() const;

    // The sound device still plays what the chip rings out after the
    // music: until it has fallen silent, two seconds at most, and the
    // device has played its last samples.
    bool Lingering() const override;
    // The chip falls silent now, without a click.
    void CutLinger() override;

    // Stops the output (once a ringing chip the run did not wait for has
    // fallen silent), finishes the recording and the logs, and writes the
    // notices (no sound device, sound lost, settings not understood) to
    // standard error. Runs from the shutdown hooks at the end of the run,
    // or from the destructor; once.
    void Shutdown();

private:
    struct Heard {
        bool music_active, chip_running;
        bool operator==(const Heard&) const = default;
    };

    // The jobs of installing it, in their order.
    bool TakeResidentBlock();
    void KeepSongsFromOutputs();
    void StartPlayback();
    void HookInterrupt();
    void StartOutput();

    void Service(Registers& regs);
    size_t TimerInterrupt(std::span<int16_t> out);
    Heard HeardNow() const;
    void HeardChange(Heard before);
    void FlushRegisterLog();
    void Tell(std::string text, bool unheard = false);

    Pc& pc_;
    FmDriverOptions options_;
    uint16_t segment_ = 0;
    uint8_t vector_ = 0;
    int notice_fd_;  // standard error as it was at boot

    mutable std::mutex mutex_;             // the driver's lock
    std::atomic<int> callers_waiting_{0};  // program calls the output thread lets in first
    OplChip chip_;
    std::unique_ptr<FmPlayback> playback_;
    std::unique_ptr<Recorder> recorder_;  // the logs and the recording

    // The outputs, each with a thread of its own that runs the timer
    // interrupt: for a listener the route to the sound device (or the
    // silent clock while there is none), otherwise a silent clock. Shutdown
    // stops them before anything they use goes.
    std::unique_ptr<SoundRoute> route_;
    std::unique_ptr<SilentClock> clock_;
    // The lines for standard error after the run. One that says why the
    // music went unheard ends, once the run is over, by saying whether any
    // played (SilenceEnding).
    struct Notice {
        std::string text;
        bool unheard = false;
    };
    std::vector<Notice> notices_;
    bool music_played_ = false;             // a program call left music playing
    std::shared_ptr<FmDriver*> hook_link_;  // lets the shutdown hook outlive the driver
    bool shut_down_ = false;
};

// The driver's entry in BootOptions::residents: installs it at boot, unless
// the options say it is not resident. The host finds it with
// Pc::resident<FmDriver>().
InstallResident FmDriverResident(FmDriverOptions options);

// Makes one call of the resident driver: the function in BX, the reply left
// in the registers.
using FmDriverCall = std::function<void(Registers&)>;

// Starts the CMF file whose first byte is at `file` the way a player does,
// from its header: reset; the driver clock for the header's tick rate (the
// divisor cut to 16 bits, as a DOS program hands it over); the instrument
// table and the count its version stores; play. Each pointer is the
// header's offset added to the file's far pointer as one 32-bit value, as a
// real-mode program adds them. Returns play's reply.
uint16_t StartCmfSong(const Memory& memory, FarPtr file, const FmDriverCall& call);

}  // namespace platform
