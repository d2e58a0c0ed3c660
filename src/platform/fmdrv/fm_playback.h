#pragma once
#include <cstdint>
#include <span>

#include "platform/dos/memory_arena.h"
#include "platform/fmdrv/cmf_sequencer.h"
#include "platform/fmdrv/fm_voices.h"
#include "platform/fmdrv/instrument_bank.h"
#include "platform/fmdrv/status_byte.h"
#include "platform/machine/memory.h"
#include "platform/opl/opl.h"
#include "platform/opl/opl_bus.h"

class Copl;

namespace platform {

// How the chip rings out after the music ends or is stopped.
enum class RingOut {
    kFixed,        // one second, then it stands still: renderings and recordings end alike every time
    kUntilSilent,  // until its output has fallen silent, two seconds at most: what a listener hears
};

// What the driver's functions do and what its timer interrupt plays: the
// state of the music (idle, playing, paused, ringing out after its end), the
// driver clock, and the sequencer, voices and chip behind them. Not safe to
// share between threads by itself: the driver calls it under its lock.
class FmPlayback {
public:
    // kTimerClock / 12428 = 96 ticks a second, until function 4 says otherwise.
    static constexpr uint32_t kDefaultDivisor = 12428;
    // After the music ends or is stopped the chip plays this long, so the
    // last notes' release is heard, then stands still.
    static constexpr uint32_t kRingOutSamples = kOplSampleRate;
    // The longest a chip ringing until silent plays on; some instruments
    // never fall silent after their key-off.
    static constexpr uint32_t kMaxRingOutSamples = 2 * kOplSampleRate;
    // Fallen silent: this many samples in a row no louder than this (about
    // 20 ms at -66 dB), which nobody hears after the music.
    static constexpr uint32_t kSilentSamples = 1024;
    static constexpr int kSilentLevel = 16;
    // The chip time a reset is given to take in its register writes.
    static constexpr uint32_t kResetSettleSamples = 512;

    // Starts in the reset state; with `log_registers` the bus logs from the
    // reset's first write on, and with `capture_writes` it keeps those writes
    // for the register stream.
    FmPlayback(Memory& memory, const MemoryArena& arena, Copl& chip, FarPtr status, bool log_registers = false,
               RingOut ring_out = RingOut::kFixed, bool capture_writes = false);

    FarPtr SetStatusAddress(FarPtr status) { return status_.Exchange(status); }
    void SetInstruments(FarPtr table, uint16_t count);
    void SetSystemClock(uint16_t divisor) { system_divisor_ = divisor; }
    void SetDriverClock(uint16_t divisor);
    void SetTranspose(int16_t semitones) { voices_.SetTranspose(semitones); }
    // Each returns false when the music is not in a state it applies to:
    // play while music is active, stop with none, pause unless playing,
    // resume unless paused.
    bool Play(FarPtr music);
    bool Stop();
    bool Pause();
    bool Resume();
    // Back to the starting state, whatever the driver was doing.
    void Reset();
    // A chip ringing out stands still at once.
    void CutRingOut();

    // The timer interrupt for one output block: runs the song's events on
    // the sample they fall on and the chip between them. The chip's samples
    // come first; once it stands still (idle or paused) the rest of the
    // block is silence. Returns how many samples the chip played.
    size_t Interrupt(std::span<int16_t> out);

    // Playing or paused: the status byte is nonzero.
    bool music_active() const { return state_ == State::kPlaying || state_ == State::kPaused; }
    // Playing or ringing out: the chip is running.
    bool chip_running() const { return state_ == State::kPlaying || state_ == State::kRingingOut; }
    uint16_t system_divisor() const { return system_divisor_; }
    OplBus& bus() { return bus_; }

private:
    enum class State { kIdle, kPlaying, kPaused, kRingingOut };

    void RunDueEvents();
    void Schedule(uint32_t ticks);
    void EndMusic();
    void StartRingOut();
    void RingOutPlayed(std::span<const int16_t> played);

    Memory& memory_;
    const MemoryArena& arena_;
    OplBus bus_;
    InstrumentBank bank_;
    FmVoices voices_;
    StatusByte status_;
    CmfSequencer sequencer_;

    State state_ = State::kIdle;
    uint32_t divisor_ = kDefaultDivisor;  // 1-65536
    uint16_t system_divisor_ = 0;
    const RingOut ring_out_;
    uint32_t ring_out_left_ = 0;
    uint32_t silent_run_ = 0;  // samples in a row the ringing chip has been silent
    // Song time in samples. An event's exact time is event_sample_ plus
    // event_fraction_ / kTickDenominator of a sample; counting from absolute
    // ticks keeps a song's length exact however many events it has.
    uint64_t song_sample_ = 0;
    uint64_t event_sample_ = 0;
    uint64_t event_fraction_ = 0;
    uint32_t pending_ticks_ = 0;
    uint64_t due_sample_ = 0;
    uint64_t due_fraction_ = 0;
};

}  // namespace platform
