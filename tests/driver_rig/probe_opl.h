#pragma once
#include <adplug/opl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace driver_rig {

// A chip that plays silence and notes what it was told: every register write
// with the number of samples the chip had played before it, so the moment of
// each write is known to the sample. With `keep` false it only counts, for
// runs where the chip's cost must not count.
class ProbeOpl final : public Copl {
public:
    struct Write {
        uint64_t sample;
        uint8_t reg;
        uint8_t value;
    };

    explicit ProbeOpl(bool keep = true) : keep_(keep) {}

    void write(int reg, int val) override {
        ++write_count;
        if (keep_) writes.push_back(Write{samples, uint8_t(reg), uint8_t(val)});
    }
    void init() override { ++inits; }
    void update(short* buf, int count) override {
        std::fill_n(buf, count, short{0});
        samples += uint64_t(count);
    }

    std::vector<Write> writes;
    uint64_t samples = 0;
    uint64_t write_count = 0;
    int inits = 0;

private:
    bool keep_;
};

}  // namespace driver_rig
