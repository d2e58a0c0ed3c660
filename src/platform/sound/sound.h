#pragma once
// The host's sound output's door: what an output is to the driver, and the
// opening of the host's sound device.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

// The timer interrupt's block, about 10 ms. Every output asks for the
// chip's samples in blocks of this size, whatever size its own are, so the
// chip's stream is cut the same way wherever it goes.
inline constexpr size_t kOutputBlock = 512;

// A sound server or device the listener hears: it asks, from a thread of
// its own, for one block of mono samples at the chip's rate after another,
// until it is destroyed or goes away (its server stopped, the device
// unplugged), when `lost` is called once with the reason and nothing more
// is asked of `block`. Its destructor may wait inside its sound library,
// for ever when the server hangs: whoever destroys one gives it a deadline.
class SoundOutput {
public:
    struct Events {
        std::function<void(std::span<int16_t> block)> block;
        std::function<void(const std::string& reason)> lost;
        // The output will not play the last `most` samples it was given, or
        // as many fewer as the listener needs to end on steady sound; the
        // listener says how many, and the blocks asked next follow on from
        // what is kept.
        std::function<size_t(size_t most)> take_back;
        // What ends the stream smoothly after the last block, should the
        // output run dry there (a fade within a block, then silence); and
        // that it did, having played `count` samples of it: the blocks
        // asked next rise from silence.
        std::function<void(std::span<int16_t> out)> ending;
        std::function<void(size_t count)> ended;
    };
    // Null when nothing opens, with the reason in `why_not`.
    using Open = std::function<std::unique_ptr<SoundOutput>(Events events, std::string& why_not)>;

    virtual ~SoundOutput() = default;

    // What it is, for the lines after the run: "server" or "device".
    virtual const char* name() const = 0;
    // How much of the stream it holds before the listener hears it, at most.
    virtual size_t held_samples() const = 0;
    // How much of what it holds, at most, stands before where it writes
    // again after a take_back: what of the stream from before may still
    // be played then.
    virtual size_t rewrite_margin() const { return held_samples(); }
    // When its next block falls due, had it gone on asking.
    virtual std::chrono::steady_clock::time_point next_due() const = 0;
    // What the listener is to hear has changed (a pause, a resume, a cut):
    // an output that holds much replaces what it holds from as soon as it
    // can, through `take_back`. Returns at once; never called from its own
    // thread.
    virtual void Rewrite() {}
};

// The host's sound: the first of its sound servers and devices that opens,
// or only the one SDL_AUDIODRIVER names. A PulseAudio server (PipeWire's
// pulse layer too) is spoken to by a module of our own, which keeps a deep
// buffer there; ALSA and the rest are reached through SDL, in a module of
// its own. Both are loaded here, in the opening thread, and never before.
// Null when nothing opens, with the reason in `why_not`.
std::unique_ptr<SoundOutput> OpenSoundDevice(SoundOutput::Events events, std::string& why_not);

}  // namespace platform
