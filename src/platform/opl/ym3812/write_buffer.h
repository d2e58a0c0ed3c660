#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

// The queue register writes wait in before they reach the chip. Each write
// is due two samples after the one queued before it, or at the sample being
// played when the queue has long been idle, and takes effect once that
// sample is out: notes keyed on and off within one tick still sound. The
// queue holds 1024 writes; one more makes the oldest at once, and the
// chip's count of samples jumps to that write's moment, as if the samples
// it waited for had been played.
namespace platform::ym3812 {

struct RegisterWrite {
    uint8_t reg;
    uint8_t value;
};

class WriteBuffer {
public:
    // Queues a write. A full queue hands back its oldest, to be made now.
    std::optional<RegisterWrite> Push(RegisterWrite write) {
        std::optional<RegisterWrite> overflow;
        Entry& slot = queue_[last_];
        if (slot.waiting) {
            overflow = slot.write;
            next_ = (last_ + 1) % kCapacity;
            samples_played_ = slot.due;
        }
        const uint64_t due = std::max(last_due_ + kSpacingSamples, samples_played_);
        slot = Entry{due, write, true};
        last_due_ = due;
        last_ = (last_ + 1) % kCapacity;
        return overflow;
    }

    // How many samples the chip may play before writes fall due: once it
    // has played them, TakeDue hands those out.
    uint64_t SamplesBeforeDue() const {
        const Entry& e = queue_[next_];
        return e.waiting ? e.due + 1 - samples_played_ : UINT64_MAX;
    }

    // The next write due now that the samples played are out, or nothing.
    std::optional<RegisterWrite> TakeDue() {
        Entry& e = queue_[next_];
        if (!e.waiting || e.due >= samples_played_) return std::nullopt;
        e.waiting = false;
        next_ = (next_ + 1) % kCapacity;
        return e.write;
    }

    // `count` more samples played.
    void Played(uint64_t count) { samples_played_ += count; }

private:
    static constexpr uint64_t kSpacingSamples = 2;
    static constexpr size_t kCapacity = 1024;

    struct Entry {
        uint64_t due = 0;  // made once more samples than this are played
        RegisterWrite write{};
        bool waiting = false;
    };

    std::array<Entry, kCapacity> queue_{};
    size_t next_ = 0;  // the oldest write still waiting
    size_t last_ = 0;  // where the next write goes
    // A write due at sample d takes effect once d + 1 samples are out.
    uint64_t samples_played_ = 0;
    uint64_t last_due_ = 0;
};

}  // namespace platform::ym3812
