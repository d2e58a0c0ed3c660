#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/resident_driver/audio_output.h"

namespace platform {

// The host's sound: the first of its sound servers and devices that opens,
// through SDL, playing mono samples at the chip's rate, each of its blocks
// filled in timer-interrupt blocks. It holds enough sound that a busy
// machine does not starve it, and little enough that a pause or a resume is
// heard within 50 ms. It is lost when SDL says the device has gone or when
// it stops asking for sound.
class SoundDevice final : public SoundOutput {
public:
    // What a sound server holds of the stream, in ms: it asks for the next
    // block while this much is still to play.
    static constexpr int kServerLatencyMs = 40;
    // The blocks a device is asked for. A sound server takes timer-interrupt
    // blocks and holds kServerLatencyMs of them; a device without one holds
    // only two of its blocks, so they are larger (about 41 ms).
    static constexpr size_t kServerBlock = kOutputBlock;
    static constexpr size_t kDeviceBlock = 4 * kOutputBlock;

    // Tells a sound server's client library how much of the stream the
    // server is to hold, unless the user has (PULSE_LATENCY_MSEC): it reads
    // the environment when it connects. Changes the process environment, so
    // it runs before any other thread that may read it has started.
    static void PrepareEnvironment();
    // Null when nothing opens, with the reason in `why_not`.
    static std::unique_ptr<SoundOutput> Open(Events events, std::string& why_not);
    ~SoundDevice() override;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    size_t held_samples() const override;
    std::chrono::steady_clock::time_point next_due() const override;

private:
    using Clock = std::chrono::steady_clock;

    explicit SoundDevice(Events events);
    static void Callback(void* self, uint8_t* stream, int len);
    void Watch();
    void Lose(const std::string& reason);

    Events events_;
    uint32_t id_ = 0;
    size_t block_samples_ = 0;
    bool server_ = false;                    // a sound server, not a device
    std::atomic<Clock::rep> last_block_{0};  // when the device last took a block
    std::atomic<bool> lost_{false};
    std::mutex mutex_;
    std::condition_variable stop_watch_;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace platform
