#include "render/resampler.h"

#include <soxr.h>
#include <sys/mman.h>

#include <new>
#include <stdexcept>
#include <string>

namespace render {
namespace {

// Room for a few samples more than the ratio gives, as the filter releases
// what it held back.
constexpr size_t kSlack = 64;

// libsoxr does not survive an allocation that fails while it designs its
// filter or grows its buffers: it crashes. So it is begun, and drained at
// the end (where its buffers grow once more), only where the process has
// room for that several times over (its filter and buffers take a quarter
// of a megabyte), or not at all, as where memory runs out.
constexpr size_t kRoomBytes = size_t(1) << 20;

// Throws std::bad_alloc where the process has not that room.
void NeedRoom() {
    void* const room = ::mmap(nullptr, kRoomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) throw std::bad_alloc();
    ::munmap(room, kRoomBytes);
}

}  // namespace

Resampler::Resampler(uint32_t from_rate, uint32_t to_rate) : ratio_(double(to_rate) / double(from_rate)) {
    // Floating point in and out: the file's 16-bit samples are made after
    // the gain, without dither, so a song renders to the same bytes every
    // time.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // Its 16-bit recipe: the band and the roll-off of its high quality
    // (flat to 0.01 dB up to 0.913 of the Nyquist frequency, nothing left
    // at or past it) to the precision a 16-bit file holds, for 7% less
    // than the 20 bits. Linear phase is the cheapest: minimum phase costs
    // 2% more, intermediate 10%.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ | SOXR_LINEAR_PHASE, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    NeedRoom();
    soxr_ = soxr_create(from_rate, to_rate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr) throw std::runtime_error(std::string("resampler: ") + error);
}

Resampler::~Resampler() { soxr_delete(soxr_); }

std::span<const float> Resampler::Convert(std::span<const float> in, bool end) {
    out_.resize(size_t(double(in.size()) * ratio_) + kSlack);
    size_t made = 0;
    size_t used = 0;
    if (end) NeedRoom();
    // The input goes in whole; at the end, an empty input drains the filter
    // until it gives no more.
    for (;;) {
        const bool draining = used == in.size();
        if (draining && !end) break;
        size_t in_done = 0, out_done = 0;
        const soxr_error_t error = soxr_process(soxr_, draining ? nullptr : in.data() + used, in.size() - used,
                                                &in_done, out_.data() + made, out_.size() - made, &out_done);
        if (error != nullptr) throw std::runtime_error(std::string("resampler: ") + error);
        used += in_done;
        made += out_done;
        if (made == out_.size()) {
            out_.resize(out_.size() * 2);
        } else if (draining) {
            break;
        }
    }
    return std::span<const float>(out_).first(made);
}

}  // namespace render
