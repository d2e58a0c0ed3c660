// The route between the sound device and the silent clock, on a timeline
// the test moves: when the music waits for a device, when a device has
// stalled, how long one that went away rests before the next opening, how
// the sound comes back, and how long the end of the run waits for it.
#include "platform/sound/sound_route.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "manual_timeline.h"
#include "platform/machine/wake_line.h"

namespace sound_test {
namespace {

using namespace std::chrono_literals;
using platform::kOutputBlock;
using platform::SoundOutput;
using platform::SoundRoute;
using Clock = platform::Timeline::Clock;

constexpr auto kDeadline = 60s;
constexpr int16_t kLevel = 8000;

// The timer interrupt behind the route: a chip at a steady level while it
// runs, the music's time counted in samples whoever asks. Blocks asked on
// another thread than the test's are the silent clock's.
class FakeDriver {
public:
    SoundRoute::Driver Hooks() {
        return {
            .interrupt =
                [this](std::span<int16_t> out) {
                    std::lock_guard lock(mutex_);
                    std::fill(out.begin(), out.end(), running_ ? kLevel : int16_t{0});
                    samples_ += out.size();
                    if (std::this_thread::get_id() != test_thread_) ++clock_blocks_;
                    changed_.notify_all();
                    return running_ ? out.size() : size_t{0};
                },
            .chip_running =
                [this] {
                    std::lock_guard lock(mutex_);
                    return running_;
                },
            .now =
                [this] {
                    std::lock_guard lock(mutex_);
                    return samples_;
                },
            .wake_line = &wake_,
        };
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    uint64_t clock_blocks() {
        std::lock_guard lock(mutex_);
        return clock_blocks_;
    }
    bool AwaitClockBlocks(uint64_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return clock_blocks_ >= count; });
    }
    const platform::WakeLine& wake() const { return wake_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = true;
    uint64_t samples_ = 0;
    uint64_t clock_blocks_ = 0;
    const std::thread::id test_thread_ = std::this_thread::get_id();
    platform::WakeLine wake_;
};

// A sound server that asks for blocks when the test says, as its thread would.
class FakeOutput final : public SoundOutput {
public:
    FakeOutput(Events events, size_t held, const ManualTimeline& timeline)
        : events_(std::move(events)), held_(held), timeline_(timeline) {}

    const char* name() const override { return "server"; }
    size_t held_samples() const override { return held_; }
    Clock::time_point next_due() const override { return timeline_.now(); }
    void Rewrite() override { rewritten_ = true; }
    bool rewritten() const { return rewritten_; }

    // As a sound library's output, closed only once the call it is in has
    // returned.
    ~FakeOutput() override { std::lock_guard lock(calling_); }

    std::vector<int16_t> Ask(size_t blocks) {
        std::lock_guard lock(calling_);
        std::vector<int16_t> heard(blocks * kOutputBlock);
        for (size_t b = 0; b < blocks; ++b) events_.block(std::span(heard).subspan(b * kOutputBlock, kOutputBlock));
        return heard;
    }
    // The route retires it, and it is gone: the test uses it no more.
    void Lose(const std::string& reason) {
        std::lock_guard lock(calling_);
        events_.lost(reason);
    }

private:
    std::mutex calling_;  // held while the route is called
    Events events_;
    const size_t held_;
    const ManualTimeline& timeline_;
    std::atomic<bool> rewritten_{false};
};

// What the route's attempts to open a device meet, in turn: a device,
// nothing, or one that hangs in its library until the test lets it go,
// finding nothing.
class Openings {
public:
    enum class Answer { kDevice, kNothing, kHang };

    Openings(std::deque<Answer> answers, size_t held) : answers_(std::move(answers)), held_(held) {}
    // Every attempt has returned: none is left to call in.
    ~Openings() {
        std::unique_lock lock(mutex_);
        hang_ = false;
        changed_.notify_all();
        changed_.wait_for(lock, kDeadline, [&] { return inside_ == 0; });
    }

    SoundOutput::Open Fn(const std::shared_ptr<ManualTimeline>& timeline) {
        return [this, timeline](SoundOutput::Events events, std::string& why_not) -> std::unique_ptr<SoundOutput> {
            std::unique_lock lock(mutex_);
            ++inside_;
            ++attempts_;
            const Answer answer = answers_.empty() ? Answer::kDevice : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            changed_.notify_all();
            std::unique_ptr<FakeOutput> device;
            if (answer == Answer::kHang) {
                changed_.wait(lock, [&] { return !hang_; });
                why_not = "the sound server did not answer";
            } else if (answer == Answer::kNothing) {
                why_not = "no sound server or sound device found (tried: pulseaudio)";
            } else {
                device = std::make_unique<FakeOutput>(std::move(events), held_, *timeline);
                opened_.push_back(device.get());
            }
            --inside_;
            changed_.notify_all();
            return device;
        };
    }
    bool AwaitAttempts(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return attempts_ >= count; });
    }
    size_t attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    // The nth device opened (from 1), once the route holds it.
    FakeOutput* AwaitOpened(size_t nth) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kDeadline, [&] { return opened_.size() >= nth && inside_ == 0; })) return nullptr;
        return opened_[nth - 1];
    }
    void LetGo() {
        std::lock_guard lock(mutex_);
        hang_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Answer> answers_;
    const size_t held_;
    bool hang_ = true;
    size_t attempts_ = 0, inside_ = 0;
    std::vector<FakeOutput*> opened_;  // owned by the route
};

// When the silent clock's block falls due, counted from where it began.
Clock::time_point BlockDue(Clock::time_point from, uint64_t block) {
    return from + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::nanoseconds(block * kOutputBlock * 1'000'000'000ull / 49716));
}

// Where the silent clock stops after the blocks already due: at the end of
// the wake that played the last of them, since it plays a wake's worth.
uint64_t WakeEnd(uint64_t due) {
    constexpr uint64_t kWake = platform::SilentClock::kBlocksPerWake;
    return (due + kWake - 1) / kWake * kWake;
}

int16_t Quietest(const std::vector<int16_t>& heard) {
    return *std::min_element(heard.begin(), heard.end(),
                             [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
}

// Once the device has asked: whether the route holds it (its opener hands
// it over a moment after it opened), as a change of what is heard reaches
// only a device the route holds.
bool AwaitHeld(SoundRoute& route, FakeOutput& device) {
    for (const auto until = std::chrono::steady_clock::now() + kDeadline; !device.rewritten();) {
        if (std::chrono::steady_clock::now() > until) return false;
        route.Changed(platform::ClickFreeOutput::Held::kKeep);
        ::poll(nullptr, 0, 1);
    }
    return true;
}

struct Route : ::testing::Test {
    std::shared_ptr<ManualTimeline> timeline = std::make_shared<ManualTimeline>();
    const Clock::time_point start = timeline->now();
    FakeDriver driver;
};

// A device not open within two seconds leaves the song to the silent clock
// from then on, and the line after the run says the server did not answer.
TEST_F(Route, TheMusicWaitsTwoSecondsForADeviceThenPlaysOnTheClock) {
    Openings openings({Openings::Answer::kHang}, 1024);
    SoundRoute route(driver.Hooks(), openings.Fn(timeline), timeline);
    ASSERT_TRUE(openings.AwaitAttempts(1));
    EXPECT_EQ(timeline->AwaitWaitBetween(start + 1ms, start + 1h), start + 2s);
    EXPECT_EQ(driver.clock_blocks(), 0u);
    timeline->Advance(2s);
    ASSERT_TRUE(driver.AwaitClockBlocks(1));
    openings.LetGo();
    EXPECT_EQ(route.Close(true),
              std::vector<std::string>{"the sound server did not answer; the music played in silence."});
}

// A device that asks for nothing for 250 ms (more than it holds) has
// stalled: the clock keeps the song's time, and when the device asks again
// the song is heard from where it then is, what it held fading into it.
TEST_F(Route, AStalledDeviceLeavesTheSongToTheClockAndComesBackWithAFade) {
    Openings openings({}, 1024);
    SoundRoute route(driver.Hooks(), openings.Fn(timeline), timeline);
    FakeOutput* device = openings.AwaitOpened(1);
    ASSERT_NE(device, nullptr);
    const std::vector<int16_t> before = device->Ask(4);
    EXPECT_EQ(before.back(), kLevel);
    EXPECT_EQ(timeline->AwaitWaitBetween(start + 1ms, start + 1s), start + 250ms);
    timeline->Advance(250ms);
    ASSERT_TRUE(driver.AwaitClockBlocks(1));
    // A second on the clock: 98 blocks fall due in it, the first at once;
    // the clock plays them a wake's worth at a time, the first of each due,
    // and waits for the next.
    timeline->Advance(1s);
    const Clock::time_point due = BlockDue(start + 250ms, WakeEnd(98));
    ASSERT_TRUE(driver.AwaitClockBlocks(WakeEnd(98)));
    EXPECT_EQ(timeline->AwaitWaitBetween(due, due), due);

    const std::vector<int16_t> back = device->Ask(1);
    EXPECT_GT(back.front(), kLevel * 9 / 10);
    EXPECT_LT(std::abs(Quietest(back)), kLevel / 50) << "no fade between what it held and the music now";
    EXPECT_GT(back.back(), kLevel * 9 / 10);
    // 4 blocks before the stall, a second's and a little on the clock: the
    // music went on from 0:00 to 0:01.
    EXPECT_EQ(route.Close(true), std::vector<std::string>{"no sound from 0:00 to 0:01 (the sound server stopped asking "
                                                          "for sound); the music went on in silence meanwhile."});
}

// With nothing to play to at the start, the song plays on the clock and a
// device is looked for again a second later, and again: one that comes
// late is heard from where the song then is.
TEST_F(Route, ADeviceThatComesLateIsLookedForOnceASecondAndHeard) {
    Openings openings({Openings::Answer::kNothing, Openings::Answer::kNothing}, 1024);
    SoundRoute route(driver.Hooks(), openings.Fn(timeline), timeline);
    ASSERT_TRUE(driver.AwaitClockBlocks(1));
    // Each second the clock plays the blocks due in it (98, then 195 in
    // all), a wake's worth at a time, and waits for the next wake's.
    const uint64_t clock_waits_for[] = {WakeEnd(98), WakeEnd(195)};
    for (size_t attempt = 2; attempt <= 3; ++attempt) {
        const Clock::time_point now = timeline->now();
        EXPECT_EQ(timeline->AwaitWaitBetween(now + 500ms, now + 1500ms), now + 1s);
        EXPECT_EQ(openings.attempts(), attempt - 1);
        timeline->Advance(1s);
        ASSERT_TRUE(openings.AwaitAttempts(attempt)) << "attempt " << attempt << " of " << openings.attempts();
        const Clock::time_point due = BlockDue(start, clock_waits_for[attempt - 2]);
        EXPECT_EQ(timeline->AwaitWaitBetween(due, due), due);
    }
    FakeOutput* device = openings.AwaitOpened(1);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(driver.clock_blocks(), WakeEnd(195));
    device->Ask(2);
    // Two seconds' blocks and a little: the music went on from 0:00 to 0:02.
    EXPECT_EQ(route.Close(true), std::vector<std::string>{"no sound from 0:00 to 0:02 (no sound server or sound device "
                                                          "found (tried: pulseaudio)); the music went on in silence "
                                                          "meanwhile."});
}

// A device that went away is opened again once a second has passed, and the
// song is heard from where it then is.
TEST_F(Route, ADeviceThatWentAwayIsOpenedAgainASecondLater) {
    Openings openings({}, 1024);
    SoundRoute route(driver.Hooks(), openings.Fn(timeline), timeline);
    FakeOutput* device = openings.AwaitOpened(1);
    ASSERT_NE(device, nullptr);
    device->Ask(2);
    const Clock::time_point lost = timeline->now();
    device->Lose("the sound server went away");
    // The clock's own waits are a wake or less away; the rest is the opener's.
    EXPECT_EQ(timeline->AwaitWaitBetween(lost + 500ms, lost + 1500ms), lost + 1s);
    EXPECT_EQ(openings.attempts(), 1u);
    timeline->Advance(1s);
    FakeOutput* again = openings.AwaitOpened(2);
    ASSERT_NE(again, nullptr);
    const Clock::time_point due = BlockDue(lost, WakeEnd(98));
    EXPECT_EQ(timeline->AwaitWaitBetween(due, due), due);
    EXPECT_EQ(driver.clock_blocks(), WakeEnd(98));
    again->Ask(2);
    const std::vector<std::string> lines = route.Close(true);
    EXPECT_EQ(lines, std::vector<std::string>{"no sound from 0:00 to 0:01 (the sound server went away); the music went "
                                              "on in silence meanwhile."});
}

// After the chip's last sound the end of the run waits for the device to
// play what it holds: the fade's block, then silent blocks covering what
// it holds and one more; the wake line says when.
TEST_F(Route, TheEndOfTheRunWaitsUntilTheDeviceHasPlayedWhatItHolds) {
    constexpr size_t kHeld = 8 * kOutputBlock;
    Openings openings({}, kHeld);
    SoundRoute route(driver.Hooks(), openings.Fn(timeline), timeline);
    FakeOutput* device = openings.AwaitOpened(1);
    ASSERT_NE(device, nullptr);
    device->Ask(4);
    ASSERT_TRUE(AwaitHeld(route, *device));
    driver.wake().Take();
    driver.Stop();
    size_t blocks = 0;
    while (route.Lingering() && blocks < 100) {
        EXPECT_FALSE(driver.wake().Take()) << "after " << blocks << " blocks";
        device->Ask(1);
        ++blocks;
    }
    EXPECT_EQ(blocks, 1 + kHeld / kOutputBlock + 2);
    EXPECT_TRUE(driver.wake().Take());
    route.Close(true);
}

}  // namespace
}  // namespace sound_test
