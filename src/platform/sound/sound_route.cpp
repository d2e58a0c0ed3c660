#include "platform/sound/sound_route.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <new>
#include <system_error>

#include "platform/host_text/printable.h"
#include "platform/machine/wake_line.h"
#include "platform/opl/opl.h"

namespace platform {
namespace {

// A device that asks for nothing this long, or for longer than it holds,
// has stalled (a stopped server, a busy machine); a late block comes far
// sooner.
constexpr std::chrono::milliseconds kShortestStall{250};
// The longest a closing device may keep the end of the run waiting: a
// healthy one is closed well within it.
constexpr std::chrono::milliseconds kCloseDeadline{50};

std::chrono::steady_clock::duration Samples(size_t count) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(count) / kOplSampleRate));
}

// The device has played everything handed to it once the timer blocks of
// silence after the chip's last sound cover what it holds, and one more.
size_t DrainedBlocks(const SoundOutput& device) { return device.held_samples() / kOutputBlock + 2; }

// M:SS of music time.
std::string MusicTime(uint64_t samples) {
    const uint64_t seconds = samples / kOplSampleRate;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", (unsigned long long)(seconds / 60),
                  (unsigned long long)(seconds % 60));
    return text;
}

// Runs `work` on a thread of its own, left to run to its end; false when
// the system will not start one (a limit on processes or on memory).
bool Detach(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// Leaves a device to close on a thread of its own, which may never end when
// its sound library hangs; the process's end takes it. Without a thread
// for it, the device is left open to the end of the process.
std::shared_future<void> CloseInBackground(std::unique_ptr<SoundOutput> device) {
    auto closed = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = closed->get_future().share();
    SoundOutput* const output = device.release();
    if (!Detach([output, closed] {
            delete output;
            closed->set_value();
        })) {
        closed->set_value();
    }
    return done;
}

}  // namespace

// What the outputs and the openers reach the route through: the route cuts
// it when it closes, so a thread left in a sound library never calls into
// a route that is gone.
struct SoundRoute::Link {
    std::mutex mutex;  // held while an event is in the route
    SoundRoute* route;
    std::condition_variable rest;  // an opener resting between attempts
};

SoundRoute::SoundRoute(Driver driver, SoundOutput::Open open, std::shared_ptr<const Timeline> timeline)
    : driver_(std::move(driver)),
      open_(std::move(open)),
      timeline_(std::move(timeline)),
      link_(std::make_shared<Link>()),
      open_by_(timeline_->now() + kOpenDeadline),
      clock_([this](std::span<int16_t> out) { ClockBlock(out); }, 1, true, *timeline_),
      watchdog_([this] { Watch(); }) {
    link_->route = this;
    if (!StartOpening(false)) {
        std::lock_guard lock(mutex_);
        SilenceFrom(timeline_->now(), "the system would not start a thread to open the sound device");
    }
}

SoundRoute::~SoundRoute() { Close(false); }

SoundOutput::Events SoundRoute::EventsFor(uint64_t id) {
    return {
        .block =
            [link = link_, id](std::span<int16_t> out) {
                std::lock_guard lock(link->mutex);
                if (link->route != nullptr) {
                    link->route->DeviceBlock(id, out);
                } else {
                    std::fill(out.begin(), out.end(), int16_t{0});
                }
            },
        .lost =
            [link = link_, id](const std::string& reason) {
                std::lock_guard lock(link->mutex);
                if (link->route != nullptr) link->route->DeviceLost(id, reason);
            },
        .take_back =
            [link = link_, id](size_t most) {
                std::lock_guard lock(link->mutex);
                return link->route != nullptr ? link->route->DeviceTakeBack(id, most) : size_t{0};
            },
        .ending =
            [link = link_, id](std::span<int16_t> out) {
                std::lock_guard lock(link->mutex);
                if (link->route != nullptr) {
                    link->route->DeviceEnding(id, out);
                } else {
                    std::fill(out.begin(), out.end(), int16_t{0});
                }
            },
        .ended =
            [link = link_, id](size_t count) {
                std::lock_guard lock(link->mutex);
                if (link->route != nullptr) link->route->DeviceEnded(id, count);
            },
    };
}

// Attempts to open a device, on a thread that may stay in a sound library
// for ever, resting a while between attempts until one opens: the first
// attempt at once, or, `again` (after one went away), after a rest too.
// False when the system will not start the thread.
bool SoundRoute::StartOpening(bool again) {
    return Detach([link = link_, open = open_, timeline = timeline_, again] {
        try {
            OpenUntilOne(link, open, timeline, again);
        } catch (const std::bad_alloc&) {
            // No memory to open a device with (a limit the system set): no
            // more attempts, and the music plays in silence.
            std::lock_guard lock(link->mutex);
            if (link->route == nullptr) return;
            std::lock_guard route_lock(link->route->mutex_);
            if (link->route->mode_ == Mode::kWaiting)
                link->route->SilenceFrom(link->route->timeline_->now(), "there was no memory to open a sound device");
        }
    });
}

void SoundRoute::OpenUntilOne(const std::shared_ptr<Link>& link, const SoundOutput::Open& open,
                              const std::shared_ptr<const Timeline>& timeline, bool again) {
    for (bool rest = again;; rest = true) {
        std::unique_lock lock(link->mutex);
        if (rest) {
            const Clock::time_point until = timeline->now() + kReopenInterval;
            while (link->route != nullptr && timeline->now() < until) timeline->WaitUntil(lock, link->rest, until);
        }
        if (link->route == nullptr) return;
        SoundRoute& route = *link->route;
        uint64_t id;
        {
            std::lock_guard route_lock(route.mutex_);
            id = ++route.device_id_;
            // A listener of its own: whatever the last device held, the
            // new one starts with the chip as it is now.
            route.listener_ = std::make_unique<ClickFreeOutput>(
                ClickFreeOutput::Chip{route.driver_.interrupt, route.driver_.chip_running});
        }
        SoundOutput::Events events = route.EventsFor(id);
        lock.unlock();
        std::string why_not;
        std::unique_ptr<SoundOutput> device = open(std::move(events), why_not);
        lock.lock();
        if (link->route == nullptr) {
            lock.unlock();
            device.reset();
            return;
        }
        std::lock_guard route_lock(route.mutex_);
        if (id != route.device_id_ || route.mode_ == Mode::kClosed) {
            // Lost while it opened: another attempt is under way.
            if (device) CloseInBackground(std::move(device));
            return;
        }
        if (device) {
            route.device_ = std::move(device);
            route.opened_once_ = true;
            return;
        }
        route.listener_.reset();
        // Nothing to play to: the music plays in silence from now, and
        // a device is looked for again, for as long as the run lasts.
        if (route.mode_ == Mode::kWaiting) route.SilenceFrom(route.timeline_->now(), why_not);
    }
}

void SoundRoute::DeviceBlock(uint64_t id, std::span<int16_t> out) {
    std::lock_guard lock(mutex_);
    if (id != device_id_ || mode_ == Mode::kClosed || !listener_) {
        std::fill(out.begin(), out.end(), int16_t{0});
        return;
    }
    last_block_.store(timeline_->now().time_since_epoch().count());
    if (mode_ != Mode::kDevice) {
        if (mode_ == Mode::kClock) {
            // Sound again: the clock stops, and the song is heard from
            // where it now is, faded in after what the device held.
            clock_.Hold();
            if (!stretches_.empty() && !stretches_.back().to) stretches_.back().to = driver_.now();
            listener_->TakeBack(0, ClickFreeOutput::Held::kJump);
        }
        mode_ = Mode::kDevice;
        watch_.notify_all();
    }
    listener_->Fill(out);
    // The end of the run waits for this.
    if (device_ && listener_->quiet_blocks() == DrainedBlocks(*device_)) driver_.wake_line->Raise();
}

void SoundRoute::DeviceLost(uint64_t id, const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (id != device_id_ || mode_ == Mode::kClosed) return;
    if (mode_ != Mode::kClock) SilenceFrom(device_ ? device_->next_due() : timeline_->now(), reason);
    Retire();
    // Without a thread to look for another, the music goes on in silence.
    StartOpening(true);
}

size_t SoundRoute::DeviceTakeBack(uint64_t id, size_t most) {
    std::lock_guard lock(mutex_);
    if (id != device_id_ || mode_ != Mode::kDevice || !listener_) return 0;
    const size_t taken = listener_->TakeBack(most, held_);
    // A cut: from where the device writes again it holds a fade and then
    // silence, so every sound has been played once what stands before
    // that has, and the fade; the end of the run need not wait for all
    // that silence.
    if (held_ == ClickFreeOutput::Held::kDrop && taken > 0 && device_) {
        heard_by_ = timeline_->now() + Samples(device_->rewrite_margin() + 2 * kOutputBlock);
        heard_told_ = false;
        watch_.notify_all();
    }
    return taken;
}

void SoundRoute::DeviceEnding(uint64_t id, std::span<int16_t> out) {
    std::lock_guard lock(mutex_);
    if (id != device_id_ || mode_ == Mode::kClosed || !listener_) {
        std::fill(out.begin(), out.end(), int16_t{0});
        return;
    }
    listener_->FadedEnd(out);
}

void SoundRoute::DeviceEnded(uint64_t id, size_t count) {
    std::lock_guard lock(mutex_);
    if (id == device_id_ && mode_ != Mode::kClosed && listener_) listener_->PlayedFadedEnd(count);
}

void SoundRoute::ClockBlock(std::span<int16_t> out) {
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::kClock) driver_.interrupt(out);
}

void SoundRoute::Watch() {
    std::unique_lock lock(mutex_);
    while (mode_ != Mode::kClosed) {
        const Clock::time_point now = timeline_->now();
        if (mode_ == Mode::kWaiting) {
            if (now < open_by_) {
                timeline_->WaitUntil(lock, watch_, open_by_);
            } else {
                SilenceFrom(now, "the sound server did not answer");
            }
        } else if (mode_ == Mode::kDevice) {
            const auto stall_after = std::max<Clock::duration>(
                kShortestStall, device_ ? Samples(device_->held_samples()) : Clock::duration{});
            const Clock::time_point stalled = Clock::time_point(Clock::duration(last_block_.load())) + stall_after;
            // The end of the run waits for a cut to have been heard.
            if (heard_by_ && !heard_told_ && now >= *heard_by_) {
                heard_told_ = true;
                driver_.wake_line->Raise();
            }
            if (now < stalled) {
                timeline_->WaitUntil(lock, watch_, heard_by_ && !heard_told_ ? std::min(stalled, *heard_by_) : stalled);
            } else {
                SilenceFrom(
                    device_ ? device_->next_due() : now,
                    std::string("the sound ") + (device_ ? device_->name() : "device") + " stopped asking for sound");
            }
        } else {
            watch_.wait(lock);
        }
    }
}

void SoundRoute::SilenceFrom(Clock::time_point from, const std::string& reason) {
    stretches_.push_back({driver_.now(), std::nullopt, reason, opened_once_});
    mode_ = Mode::kClock;
    // The blocks the device did not ask for run at once, so the music keeps
    // its time on the clock that takes over.
    clock_.Run(from);
    driver_.wake_line->Raise();
    watch_.notify_all();  // no deadline of the waiting it left stands
}

void SoundRoute::Retire() {
    if (device_) CloseInBackground(std::move(device_));
    listener_.reset();
    device_id_++;  // what it still sends is stale
}

void SoundRoute::Changed(ClickFreeOutput::Held held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    heard_by_.reset();  // until the device has written again what it holds
    if (mode_ == Mode::kDevice && device_) device_->Rewrite();
}

bool SoundRoute::Lingering() const {
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::kDevice || !listener_) return false;
    // A device that asks before its opener has handed it over plays on.
    if (driver_.chip_running() || !device_) return true;
    if (heard_by_ && timeline_->now() >= *heard_by_) return false;
    return listener_->quiet_blocks() < DrainedBlocks(*device_);
}

std::string SilenceEnding(bool music_played) { return music_played ? "; the music played in silence." : "."; }

std::vector<std::string> SoundRoute::Close(bool music_played) {
    {
        std::lock_guard lock(link_->mutex);
        if (link_->route == nullptr) return {};
        link_->route = nullptr;
    }
    link_->rest.notify_all();
    std::unique_ptr<SoundOutput> device;
    {
        std::lock_guard lock(mutex_);
        // The run ended while the device was still opening, long enough
        // after the start that it should have.
        if (mode_ == Mode::kWaiting && timeline_->now() >= open_by_ - kOpenDeadline / 2)
            stretches_.push_back({0, std::nullopt, "the sound server did not answer", false});
        mode_ = Mode::kClosed;
        device = std::move(device_);
        listener_.reset();
    }
    watch_.notify_all();
    watchdog_.join();
    clock_.Hold();
    if (device) CloseInBackground(std::move(device)).wait_for(kCloseDeadline);

    std::vector<std::string> lines;
    for (const Stretch& s : stretches_) {
        if (s.to) {
            lines.push_back("no sound from " + MusicTime(s.from) + " to " + MusicTime(*s.to) + " (" +
                            Printable(s.reason) + "); the music went on in silence meanwhile.");
        } else if (s.after_sound) {
            lines.push_back("the sound was lost after " + MusicTime(s.from) + " (" + Printable(s.reason) +
                            "); the music went on in silence.");
        } else {
            lines.push_back(Printable(s.reason) + SilenceEnding(music_played));
        }
    }
    return lines;
}

}  // namespace platform
