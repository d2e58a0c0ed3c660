// The sound module for a sound server that speaks the PulseAudio protocol:
// PulseAudio itself, and PipeWire's pulse layer.
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <utility>
#include <vector>

#include "platform/opl/opl.h"
#include "platform/sound/realtime_priority.h"
#include "platform/sound/sound_output_module.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The server asks for the stream in pieces this large, a few times a
// second: each wake of the client library costs about as much as a tenth
// of a second of the chip...
constexpr pa_usec_t kRequestUsec = 190'000;
// ...and renders this far ahead of the listener: PipeWire's pulse layer
// makes it the stream's node latency, and so the graph's cycle, which it
// rounds down to a power of two: 1,024 samples at the usual rates, half
// as many wakes of the graph as 20 ms gave. A cycle of 2,048 would halve
// them again, but a rewrite must then begin a whole cycle further on, and
// a pause would be heard up to 40 ms later.
constexpr pa_usec_t kRenderedUsec = 41'000;
// It holds both requests and that: what a busy machine or a late wake
// needs, never less than about 230 ms.
constexpr pa_usec_t kHeldUsec = 2 * kRequestUsec + kRenderedUsec;
// A rewrite begins this far past what the server has read: a graph's cycle
// (about 21 ms, 23 ms at 44.1 kHz) and the way there.
constexpr pa_usec_t kRewriteMarginUsec = 25'000;
// After all it was given, the server holds what ends the stream smoothly:
// a fade, then a graph's cycle of silence, as much as the server reads at
// once, so one that runs dry (stalled, then catching up at once on the
// time it stood still) stops inside the silence. Until it does, the next
// write goes over it.
constexpr size_t kEndSamples = kOutputBlock + size_t(kRenderedUsec * kOplSampleRate / 1'000'000);
// A request that comes this much later than what it asks for would have
// taken to play: the server stood still, then caught up at once, and may
// have run into the end at any moment since; the music goes on after it,
// rising from silence. A request of the usual kind comes within a graph's
// cycle of its time.
constexpr pa_usec_t kStoodStillUsec = 100'000;
// The longest a server may take to answer before it counts as not there.
constexpr pa_usec_t kConnectUsec = 1'500'000;

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16NE, kOplSampleRate, 1};

size_t UsecToSamples(pa_usec_t usec) { return size_t(usec * kOplSampleRate / 1'000'000); }

// The stream, its buffer set to the server's deep one, played from the
// thread of the client library's main loop.
class PulseOutput final : public SoundOutput {
public:
    explicit PulseOutput(Events events) : events_(std::move(events)), block_(kOutputBlock) {}
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Connects and starts the stream; false with the reason, if it is more
    // than that no server is there, in `why_not`.
    bool Start(std::string& why_not);

    const char* name() const override { return "server"; }
    size_t held_samples() const override { return held_samples_; }
    size_t rewrite_margin() const override { return UsecToSamples(kRewriteMarginUsec); }
    Clock::time_point next_due() const override {
        return Clock::time_point(Clock::duration(last_request_.load())) +
               std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(kRequestUsec));
    }
    void Rewrite() override {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(rewrite_fd_, &one, sizeof one);
    }

private:
    bool Connect(std::string& why_not);
    // Under the loop's lock, until `ready`: false once it is no longer
    // `good`, or the server has not answered in time.
    bool Await(const std::function<bool()>& ready, const std::function<bool()>& good, std::string& why_not);
    void StateChanged(bool good);
    void Request(size_t bytes);
    // Whether the server may have played into the end: it said it ran dry
    // there, or it stood still and caught up.
    bool MayHavePlayedEnd(size_t bytes, Clock::time_point now);
    bool RanDryInTheEnd() const;
    // Writes whole blocks from the listener at `at` (a sample index in the
    // stream), covering at least `samples`, and the end after them.
    void WriteBlocks(int64_t at, size_t samples);
    void OnRewriteAsked();
    void OnTiming(int success);
    void OnGone();
    // Runs what the library calls back, in its own thread: no memory there
    // (a limit the system set) loses the device rather than the process.
    template <class Callback>
    void Guarded(Callback&& callback) {
        try {
            callback();
        } catch (const std::bad_alloc&) {
            Lose("there was no memory for the sound");
        }
    }
    void Lose(const char* reason);

    Events events_;
    std::vector<int16_t> block_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_io_event* rewrite_event_ = nullptr;
    int rewrite_fd_ = -1;
    pa_time_event* deadline_ = nullptr;
    bool timed_out_ = false;
    size_t held_samples_ = UsecToSamples(kHeldUsec);
    // Of the loop's thread.
    int64_t written_ = 0;     // samples handed to the server since the stream began
    size_t end_samples_ = 0;  // of the end, written after them
    bool ran_dry_ = false;    // the server said so since the last request
    size_t deferred_ = 0;     // bytes asked for before the opening was done
    bool timing_asked_ = false;
    bool ready_ = false;
    bool lost_ = false;
    std::atomic<Clock::rep> last_request_{0};
    std::promise<pid_t> loop_thread_;
};

PulseOutput::~PulseOutput() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    ready_ = false;
    if (rewrite_event_ != nullptr) pa_threaded_mainloop_get_api(loop_)->io_free(rewrite_event_);
    if (deadline_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    if (rewrite_fd_ >= 0) ::close(rewrite_fd_);
}

bool PulseOutput::Start(std::string& why_not) {
    rewrite_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr || rewrite_fd_ < 0) return false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "KORVANE");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "KORVANE", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) return false;

    pa_threaded_mainloop_lock(loop_);
    const bool connected = pa_threaded_mainloop_start(loop_) == 0 && Connect(why_not);
    pa_threaded_mainloop_unlock(loop_);
    if (!connected) return false;
    // The chip plays in the loop's thread: a late wake there is a gap.
    RaiseThreadPriority(loop_thread_.get_future().get());
    return true;
}

// Under the loop's lock.
bool PulseOutput::Connect(std::string& why_not) {
    // Neither waits for ever: a server that accepts and never answers is
    // given up after a while.
    deadline_ = pa_context_rttime_new(
        context_, pa_rtclock_now() + kConnectUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto& output = *static_cast<PulseOutput*>(self);
            output.timed_out_ = true;
            pa_threaded_mainloop_signal(output.loop_, 0);
        },
        this);
    pa_context_set_state_callback(
        context_,
        [](pa_context* context, void* self) {
            static_cast<PulseOutput*>(self)->StateChanged(PA_CONTEXT_IS_GOOD(pa_context_get_state(context)));
        },
        this);
    // Never a server of its own starting: the user's, or none.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (!Await([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
               [&] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }, why_not))
        return false;

    stream_ = pa_stream_new(context_, "Music", &kSpec, nullptr);
    if (stream_ == nullptr) return false;
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream* stream, void* self) {
            static_cast<PulseOutput*>(self)->StateChanged(PA_STREAM_IS_GOOD(pa_stream_get_state(stream)));
        },
        this);
    pa_stream_set_write_callback(
        stream_,
        [](pa_stream*, size_t bytes, void* self) {
            auto& output = *static_cast<PulseOutput*>(self);
            output.Guarded([&] { output.Request(bytes); });
        },
        this);
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->ran_dry_ = true; }, this);
    pa_buffer_attr buffer{};
    buffer.maxlength = uint32_t(-1);
    // In whole frames, so what the server renders ahead comes out as asked.
    buffer.minreq = uint32_t(pa_usec_to_bytes(kRequestUsec, &kSpec));
    buffer.tlength = 2 * buffer.minreq + uint32_t(pa_usec_to_bytes(kRenderedUsec, &kSpec));
    buffer.prebuf = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0 ||
        !Await([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
               [&] { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); }, why_not))
        return false;
    pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
    deadline_ = nullptr;
    // The server may hold more or less than asked (a user's
    // PULSE_LATENCY_MSEC says how much).
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_); got != nullptr) {
        held_samples_ = got->tlength / pa_frame_size(&kSpec);
    }
    rewrite_event_ = pa_threaded_mainloop_get_api(loop_)->io_new(
        pa_threaded_mainloop_get_api(loop_), rewrite_fd_, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
            auto& output = *static_cast<PulseOutput*>(self);
            output.Guarded([&] { output.OnRewriteAsked(); });
        },
        this);
    pa_threaded_mainloop_once_unlocked(
        loop_,
        [](pa_threaded_mainloop*, void* self) { static_cast<PulseOutput*>(self)->loop_thread_.set_value(::gettid()); },
        this);
    last_request_.store(Clock::now().time_since_epoch().count());
    ready_ = true;
    if (deferred_ > 0) Rewrite();  // the first request, filled once the loop is free again
    return true;
}

bool PulseOutput::Await(const std::function<bool()>& ready, const std::function<bool()>& good, std::string& why_not) {
    while (!ready()) {
        if (!good()) return false;
        if (timed_out_) {
            why_not = "the sound server did not answer";
            return false;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    return true;
}

void PulseOutput::StateChanged(bool good) {
    if (!good) OnGone();
    pa_threaded_mainloop_signal(loop_, 0);
}

void PulseOutput::Request(size_t bytes) {
    if (lost_) return;
    const Clock::time_point now = Clock::now();
    const bool played_end = MayHavePlayedEnd(bytes, now);
    last_request_.store(now.time_since_epoch().count());
    if (!ready_) {
        // The first request comes while the opening thread still waits to
        // take the loop's lock back: filling it now would keep that thread
        // spinning for as long. It is filled once the opening is done.
        deferred_ += bytes;
        return;
    }
    if (played_end && end_samples_ > 0) {
        events_.ended(end_samples_);
        written_ += int64_t(std::exchange(end_samples_, 0));
    }
    WriteBlocks(written_, bytes / pa_frame_size(&kSpec));
}

bool PulseOutput::MayHavePlayedEnd(size_t bytes, Clock::time_point now) {
    const auto asked = std::chrono::microseconds(pa_bytes_to_usec(bytes, &kSpec));
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        now - Clock::time_point(Clock::duration(last_request_.load())));
    const bool stood_still = since - asked > std::chrono::microseconds(kStoodStillUsec);
    const bool ran_dry = std::exchange(ran_dry_, false) && RanDryInTheEnd();
    return ran_dry || (written_ > 0 && stood_still);
}

// Where the server last ran dry, if it says: an underflow it told of late,
// before the end now written, is over.
bool PulseOutput::RanDryInTheEnd() const {
    const int64_t at = pa_stream_get_underflow_index(stream_);
    return at < 0 || at / int64_t(pa_frame_size(&kSpec)) >= written_;
}

void PulseOutput::WriteBlocks(int64_t at, size_t samples) {
    const size_t blocks = (samples + kOutputBlock - 1) / kOutputBlock;
    std::vector<int16_t> data(blocks * kOutputBlock + kEndSamples);
    for (size_t b = 0; b < blocks; ++b) events_.block(std::span(data).subspan(b * kOutputBlock, kOutputBlock));
    events_.ending(std::span(data).last(kEndSamples));
    // Relative to where the server writes, so that what it counts as asked
    // for and given stays right across the end written over again.
    const int64_t server_at = written_ + int64_t(end_samples_);
    pa_stream_write(stream_, data.data(), data.size() * sizeof(int16_t), nullptr,
                    (at - server_at) * int64_t(sizeof(int16_t)), PA_SEEK_RELATIVE);
    written_ = at + int64_t(blocks * kOutputBlock);
    end_samples_ = kEndSamples;
}

// A pause, a resume or a cut: first where the server now reads.
void PulseOutput::OnRewriteAsked() {
    uint64_t count;
    while (::read(rewrite_fd_, &count, sizeof count) > 0) {
    }
    if (!ready_ || lost_) return;
    if (deferred_ > 0) {
        Request(std::exchange(deferred_, 0));
        return;
    }
    if (timing_asked_) return;
    pa_operation* asked = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int success, void* self) {
            auto& output = *static_cast<PulseOutput*>(self);
            output.Guarded([&] { output.OnTiming(success); });
        },
        this);
    if (asked == nullptr) return;
    pa_operation_unref(asked);
    timing_asked_ = true;
}

// What the server holds past where it will read by the time a write gets
// there is written again, as the listener now has it.
void PulseOutput::OnTiming(int success) {
    timing_asked_ = false;
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream_) : nullptr;
    if (timing == nullptr || timing->read_index_corrupt || lost_) return;
    const int64_t read = timing->read_index / int64_t(pa_frame_size(&kSpec));
    const int64_t from = read + int64_t(UsecToSamples(kRewriteMarginUsec));
    if (from >= written_) return;
    const size_t taken = events_.take_back(size_t(written_ - from));
    if (taken > 0) WriteBlocks(written_ - int64_t(taken), taken);
}

void PulseOutput::OnGone() { Lose("the sound server went away"); }

void PulseOutput::Lose(const char* reason) {
    if (!ready_ || lost_) return;
    lost_ = true;
    events_.lost(reason);
}

std::unique_ptr<SoundOutput> Open(SoundOutput::Events events, const std::string&, std::string& tried,
                                  std::string& why_not) {
    tried += (tried.empty() ? "" : ", ") + std::string("pulseaudio");
    auto output = std::make_unique<PulseOutput>(std::move(events));
    if (!output->Start(why_not)) return nullptr;
    return output;
}

}  // namespace
}  // namespace platform

extern "C" const platform::SoundOutputModule KORVANE_SOUND_OUTPUT_MODULE{&platform::Open};
