#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/click_free_output.h"
#include "platform/sound/silent_clock.h"
#include "platform/sound/sound.h"
#include "platform/sound/timeline.h"

namespace platform {

class WakeLine;

// How a line that says why the music went unheard ends: that it played in
// silence, when music played at all (not with no song, or none that loaded).
std::string SilenceEnding(bool music_played);

// Where the driver's music goes for a listener: the sound device while one
// plays, the silent clock while none does, so the song keeps its time
// either way. The device is opened in the background, so the program starts
// at once; one that has not opened within two seconds leaves the song to the
// clock until it does. Until one opens, and after one went away, a device
// is looked for about once a second, for as long as the run lasts, and the
// song is heard from where it then is. A device that stalls hands the song
// to the clock until it asks again. Nothing here
// waits without a deadline on a thread that may be stuck in a sound
// library: such a thread is left to the end of the process.
class SoundRoute {
public:
    using Clock = std::chrono::steady_clock;

    // What the route asks of the driver.
    struct Driver {
        std::function<size_t(std::span<int16_t>)> interrupt;  // the timer interrupt for a block
        std::function<bool()> chip_running;                   // it would play the next block
        std::function<uint64_t()> now;                        // the output's time, in samples
        const WakeLine* wake_line;                            // raised when the device has played the last sound
    };

    // The longest the music waits for a device to open.
    static constexpr std::chrono::seconds kOpenDeadline{2};
    // How long a device that went away rests between attempts to open one.
    static constexpr std::chrono::seconds kReopenInterval{1};

    // `timeline`: the route's time (a test's own moves by hand).
    SoundRoute(Driver driver, SoundOutput::Open open, std::shared_ptr<const Timeline> timeline = SteadyTimeline());
    ~SoundRoute();
    SoundRoute(const SoundRoute&) = delete;
    SoundRoute& operator=(const SoundRoute&) = delete;

    // A program call changed what the listener hears: a device that holds
    // much replaces it at once, the chip's samples it held treated as said.
    void Changed(ClickFreeOutput::Held held);
    // The device still plays what the chip rings out, or the last of it.
    bool Lingering() const;
    // Stops everything, each wait on a sound library given a deadline, and
    // returns the lines for after the run: why there was no sound, and when
    // (each that went without sound throughout says the music played in
    // silence, where any `music_played`).
    std::vector<std::string> Close(bool music_played);

private:
    struct Link;
    enum class Mode { kWaiting, kDevice, kClock, kClosed };
    // A stretch of music nobody heard, in output samples.
    struct Stretch {
        uint64_t from;
        std::optional<uint64_t> to;  // none: to the end of the run
        std::string reason;
        bool after_sound;  // a device had played before it
    };

    bool StartOpening(bool again);
    static void OpenUntilOne(const std::shared_ptr<Link>& link, const SoundOutput::Open& open,
                             const std::shared_ptr<const Timeline>& timeline, bool again);
    void DeviceBlock(uint64_t id, std::span<int16_t> out);
    void DeviceLost(uint64_t id, const std::string& reason);
    size_t DeviceTakeBack(uint64_t id, size_t most);
    void DeviceEnding(uint64_t id, std::span<int16_t> out);
    void DeviceEnded(uint64_t id, size_t count);
    void ClockBlock(std::span<int16_t> out);
    void Watch();
    // Under the lock.
    void SilenceFrom(Clock::time_point from, const std::string& reason);
    void Retire();
    SoundOutput::Events EventsFor(uint64_t id);

    Driver driver_;
    SoundOutput::Open open_;
    const std::shared_ptr<const Timeline> timeline_;
    std::shared_ptr<Link> link_;
    mutable std::mutex mutex_;  // taken before the driver's lock
    std::condition_variable watch_;
    Mode mode_ = Mode::kWaiting;
    const Clock::time_point open_by_;
    std::unique_ptr<SoundOutput> device_;
    std::unique_ptr<ClickFreeOutput> listener_;
    uint64_t device_id_ = 0;  // of device_; events from any other are stale
    std::atomic<Clock::rep> last_block_{0};
    ClickFreeOutput::Held held_ = ClickFreeOutput::Held::kKeep;
    // Once the device has written a cut again: when all it held before
    // the cut will have been heard (the end of the run need wait no
    // longer), and whether the watchdog has woken the end of the run then.
    std::optional<Clock::time_point> heard_by_;
    bool heard_told_ = false;
    bool opened_once_ = false;  // a device has opened
    std::vector<Stretch> stretches_;
    SilentClock clock_;
    std::thread watchdog_;  // last: it starts once everything above is ready
};

}  // namespace platform
