#include "render/resampler.h"

#include <samplerate.h>

#include <stdexcept>

namespace render {
namespace {

// Well above what the chip's 8-bit-era output needs, and several times
// faster than the best sinc.
constexpr int kConverter = SRC_SINC_MEDIUM_QUALITY;
constexpr size_t kOutChunk = 8192;

}  // namespace

Resampler::Resampler(uint32_t from_rate, uint32_t to_rate) : ratio_(double(to_rate) / double(from_rate)) {
    int error = 0;
    state_ = src_new(kConverter, 1, &error);
    if (state_ == nullptr) throw std::runtime_error(src_strerror(error));
}

Resampler::~Resampler() { src_delete(state_); }

std::span<const int16_t> Resampler::Convert(std::span<const int16_t> in, bool end) {
    in_.resize(in.size());
    src_short_to_float_array(in.data(), in_.data(), int(in.size()));
    out_.resize(kOutChunk);
    result_.clear();

    SRC_DATA data{};
    data.data_in = in_.data();
    data.input_frames = long(in_.size());
    data.src_ratio = ratio_;
    data.end_of_input = end ? 1 : 0;
    for (;;) {
        data.data_out = out_.data();
        data.output_frames = long(out_.size());
        if (const int error = src_process(state_, &data); error != 0) throw std::runtime_error(src_strerror(error));
        const size_t made = size_t(data.output_frames_gen);
        const size_t at = result_.size();
        result_.resize(at + made);
        src_float_to_short_array(out_.data(), result_.data() + at, int(made));
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        // Done once the input is used up and, at the end, the filter is empty.
        if (data.input_frames == 0 && (!end || made == 0)) break;
    }
    return result_;
}

}  // namespace render
