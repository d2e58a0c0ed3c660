/*
 * Plays a song in step with the chip by counting samples. Each event's time is computed from the
 * one before it as a whole sample plus a fraction; Interrupt plays the chip up to that sample,
 * runs the events there and schedules the next ones. When the sequencer has no more, or the music
 * is stopped while playing, the chip rings out and then goes idle. The driver's functions change
 * the same state between blocks.
 */
#include "platform/fmdrv/fm_playback.h"

#include <algorithm>
#include <cstdlib>

#include "platform/fmdrv/driver_functions.h"

namespace platform {
namespace {

// Samples per tick = 49716 * divisor / kTimerClock = divisor * 12429 / 298295.
constexpr uint64_t kTickNumerator = kOplSampleRate / 4;
constexpr uint64_t kTickDenominator = kTimerClock / 4;
// If either rate stopped being a multiple of 4, the division would drop a remainder and shift the
// tempo, so the build fails instead.
static_assert(kTickNumerator * 4 == kOplSampleRate && kTickDenominator * 4 == kTimerClock);

}  // namespace

FmPlayback::FmPlayback(Memory& memory, const MemoryArena& arena, Copl& chip, FarPtr status, bool log_registers,
                       RingOut ring_out, bool capture_writes)
    : memory_(memory),
      arena_(arena),
      bus_(chip),
      voices_(bus_, bank_),
      status_(memory, status),
      sequencer_(voices_, status_),
      ring_out_(ring_out) {
    if (log_registers) bus_.EnableLog();
    if (capture_writes) bus_.EnableCapture();
    Reset();
}

void FmPlayback::SetInstruments(FarPtr table, uint16_t count) {
    bank_.UseTable(memory_, SpanToBlockEnd(arena_, table), count);
    voices_.ForgetInstruments();
}

void FmPlayback::SetDriverClock(uint16_t divisor) {
    divisor_ = divisor == 0 ? 0x10000 : divisor;
    // A wait under way is timed afresh, at the new rate, from the last event.
    if (music_active()) Schedule(pending_ticks_);
}

bool FmPlayback::Play(FarPtr music) {
    if (music_active()) return false;
    const std::optional<uint32_t> first = sequencer_.Start(SpanReader(memory_, SpanToBlockEnd(arena_, music)));
    status_.Write(0xFF);
    state_ = State::kPlaying;
    // Cleared before Schedule, which adds to the event time; values left from an earlier song
    // would delay the first event.
    song_sample_ = event_sample_ = event_fraction_ = 0;
    if (first) {
        Schedule(*first);
    } else {
        // A song without events still counts as played: the status byte goes to FFh and back to 0,
        // and the chip rings out.
        EndMusic();
    }
    return true;
}

bool FmPlayback::Stop() {
    status_.Write(0);
    if (!music_active()) return false;
    voices_.Silence();
    if (state_ == State::kPlaying) {
        StartRingOut();
    } else {
        state_ = State::kIdle;  // paused: the chip stays silent
    }
    return true;
}

bool FmPlayback::Pause() {
    if (state_ != State::kPlaying) return false;
    // The song position and due time stay as they are, so Resume finishes the rest of the
    // interrupted wait.
    state_ = State::kPaused;
    return true;
}

bool FmPlayback::Resume() {
    if (state_ != State::kPaused) return false;
    state_ = State::kPlaying;
    return true;
}

void FmPlayback::Reset() {
    if (music_active()) status_.Write(0);
    state_ = State::kIdle;
    bus_.Restart();
    bank_.UseDefault();
    voices_.Reset();
    divisor_ = kDefaultDivisor;
    bus_.Settle(kResetSettleSamples);
}

size_t FmPlayback::Interrupt(std::span<int16_t> out) {
    size_t played = 0;
    while (played < out.size()) {
        size_t run = out.size() - played;
        if (state_ == State::kPlaying) {
            // No sample is played on this path, so several groups of events that fall on one
            // sample run one after another. An event due exactly at the end of a block waits for
            // the next block.
            if (due_sample_ <= song_sample_) {
                RunDueEvents();
                continue;
            }
            run = size_t(std::min<uint64_t>(run, due_sample_ - song_sample_));
            song_sample_ += run;
        } else if (state_ == State::kRingingOut) {
            run = std::min<size_t>(run, ring_out_left_);
            bus_.Play(out.subspan(played, run));
            RingOutPlayed(out.subspan(played, run));
            played += run;
            continue;
        } else {
            break;
        }
        bus_.Play(out.subspan(played, run));
        played += run;
    }
    std::fill(out.begin() + std::ptrdiff_t(played), out.end(), int16_t{0});
    // Together with the Play calls this accounts to the bus for every sample of the block,
    // including those where the chip stands still.
    bus_.Pass(out.size() - played);
    return played;
}

void FmPlayback::RunDueEvents() {
    // The next wait counts from the event's exact time, fraction included, not from the sample it
    // was played on.
    event_sample_ = due_sample_;
    event_fraction_ = due_fraction_;
    const std::optional<uint32_t> next = sequencer_.RunDueEvents();
    if (next) {
        Schedule(*next);
    } else {
        EndMusic();
    }
}

void FmPlayback::Schedule(uint32_t ticks) {
    pending_ticks_ = ticks;
    // At most 2^28 ticks * 2^16 * 12429 + a fraction: well inside 64 bits.
    const uint64_t exact = event_fraction_ + uint64_t(ticks) * divisor_ * kTickNumerator;
    // At divisor 12428 one tick is 517 samples and 249097/298295. Carrying that fraction puts the
    // second tick on sample 1035; dropping it would give 1034, and the song would drift.
    due_sample_ = event_sample_ + exact / kTickDenominator;
    due_fraction_ = exact % kTickDenominator;
}

void FmPlayback::EndMusic() {
    voices_.Silence();
    status_.Write(0);
    StartRingOut();
}

void FmPlayback::StartRingOut() {
    state_ = State::kRingingOut;
    ring_out_left_ = ring_out_ == RingOut::kFixed ? kRingOutSamples : kMaxRingOutSamples;
    silent_run_ = 0;
}

void FmPlayback::CutRingOut() {
    if (state_ == State::kRingingOut) state_ = State::kIdle;
}

void FmPlayback::RingOutPlayed(std::span<const int16_t> played) {
    // Cannot go below zero, because Interrupt limits each run to what is left.
    ring_out_left_ -= uint32_t(played.size());
    if (ring_out_ == RingOut::kUntilSilent) {
        for (const int16_t sample : played) {
            // The count carries over between blocks: 1000 quiet samples ending one and 24 opening
            // the next make the 1024 needed. A single louder sample starts it again.
            silent_run_ = std::abs(sample) <= kSilentLevel ? silent_run_ + 1 : 0;
        }
        if (silent_run_ >= kSilentSamples) ring_out_left_ = 0;
    }
    if (ring_out_left_ == 0) state_ = State::kIdle;
}

}  // namespace platform
