#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace platform {

// What a listener hears of the chip: its samples a few milliseconds late,
// so that where the chip stops (a pause, the end of its ringing, a cut) its
// last samples fall smoothly to silence, and where it starts again in the
// middle of a sound (a resume) its first ones rise from it. A hard step to
// or from silence is a click. Between those moments every sample is the
// chip's own, in order: nothing is dropped or added but the silence.
//
// An output that holds much of the stream (a sound server's deep buffer)
// may take back what it has not played yet, to be heard as the chip now
// is: a pause is then silence at once, and the chip's samples it held are
// heard after the resume, from where the listener left them.
class ClickFreeOutput {
public:
    // About 5 ms of fade, which is also how late the samples are.
    static constexpr size_t kRamp = 256;
    // The most an output may take back: more than any holds, with a block
    // in flight.
    static constexpr size_t kHistory = size_t(1) << 16;

    // The timer interrupt behind it.
    struct Chip {
        // Fills a block, the chip's samples first, and returns how many the
        // chip played; the rest is silence.
        std::function<size_t(std::span<int16_t>)> play;
        // Whether it would play the next block.
        std::function<bool()> plays;
    };

    // What becomes of the chip's samples taken back.
    enum class Held {
        kKeep,  // heard once the chip plays on (a pause)
        kDrop,  // never heard but for a fade to silence (a cut)
        kJump,  // faded out into what the chip plays now, which does not follow them (a stop, a stall)
    };

    explicit ClickFreeOutput(Chip chip);

    // The next block for the listener, at most the timer interrupt's block.
    void Fill(std::span<int16_t> out);
    // The output will not play the last `most` samples it was given: takes
    // back as many, or fewer so that what it keeps ends on steady sound or
    // silence, never inside a fade, and returns how many. The blocks filled
    // next follow on from what it keeps.
    size_t TakeBack(size_t most, Held held);
    // What ends the stream smoothly where the output stands, should it be
    // given nothing more: the next samples falling to silence over the
    // fade, then silence. An output that holds much writes it after all it
    // was given, so a server that runs dry there (stalled, then catching
    // up) stops without a click.
    void FadedEnd(std::span<int16_t> out) const;
    // The output played the `count` samples FadedEnd gave and ran dry: the
    // blocks filled next follow on from them, rising from silence, with the
    // chip's samples the fade did not reach.
    void PlayedFadedEnd(size_t count);
    // Blocks of silence in a row since the chip stopped and its last
    // samples went out.
    size_t quiet_blocks() const { return quiet_blocks_; }

private:
    enum class Kind : uint8_t { kSilence, kFull, kFaded };
    struct Ready {
        int16_t out;   // as heard
        int16_t chip;  // as the chip played it
        Kind kind;
    };

    void Jump();
    void Rise();
    void FadeOut();
    void Release();
    size_t Available() const;
    bool Steady(size_t block) const;
    void PassThrough(std::span<const int16_t> in, std::span<int16_t> out);
    void Remember(int16_t chip, Kind kind);
    void RememberSteady(std::span<const int16_t> sent);
    // What goes out next, as heard, were the chip to play on: what is
    // ready, then what it holds back, rising where a rise is under way.
    int16_t Upcoming(size_t at) const;
    // The chip's samples in what is ready and what it holds back, past the
    // first `heard`, back ahead of what it holds; nothing is ready then.
    void Requeue(size_t heard, std::vector<int16_t> before = {});

    Chip chip_;
    std::array<int16_t, kRamp> gains_{};  // rising, 1/32768 steps
    std::vector<int16_t> block_;
    std::deque<int16_t> pending_;  // the chip's samples not yet out, the last kRamp held back while it plays
    std::deque<Ready> ready_;      // what goes out next
    bool sounding_ = false;        // the output, as far as it has gone, is the chip's sound, not silence
    bool rise_armed_ = false;      // the next sample out begins a rise from silence
    size_t fade_in_at_ = kRamp;    // how far a fade-in has come; kRamp: none under way
    bool drop_ = false;            // a cut: what the chip held is not heard
    bool jump_ = false;            // what the chip plays next does not follow what it held
    size_t quiet_blocks_ = 0;
    // What went out lately, as the chip played it, for TakeBack.
    std::vector<int16_t> sent_chip_;
    std::vector<Kind> sent_kind_;
    size_t sent_end_ = 0;    // where the next goes, in the ring
    size_t sent_count_ = 0;  // how many it holds
};

}  // namespace platform
