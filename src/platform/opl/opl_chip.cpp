#include "platform/opl/opl.h"

#include <adplug/opl.h>
#include <adplug/wemuopl.h>
extern "C" {
#include <adplug/nukedopl.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/opl/ym3812/ym3812.h"

namespace platform {
namespace {

// Our own OPL2: exactly the samples the Nuked core below plays for the same
// writes, at a fraction of its work. Its state is its own, so any number
// play side by side.
class Ym3812Opl final : public Copl {
public:
    Ym3812Opl() { currType = TYPE_OPL2; }

    void write(int reg, int val) override { chip_.Write(uint8_t(reg), uint8_t(val)); }
    void init() override { chip_.Reset(); }
    void update(short* buf, int samples) override { chip_.Generate(std::span(buf, size_t(samples))); }

private:
    Ym3812 chip_;
};

// Nuked OPL3 clocked once per sample at the chip's own rate, so no
// resampling stands between the chip and the output. With the OPL3 mode bit
// off both outputs carry the same channels; the left one is taken.
class NukedOpl final : public Copl {
public:
    NukedOpl() : chip_(std::make_unique<opl3_chip>()) {
        currType = TYPE_OPL2;
        init();
    }

    void write(int reg, int val) override {
        // Buffered, as the chip's bus takes writes a couple of samples apart:
        // a note keyed on and off in one tick still starts to sound.
        OPL3_WriteRegBuffered(chip_.get(), uint16_t(reg), uint8_t(val));
    }
    void init() override { OPL3_Reset(chip_.get(), kOplSampleRate); }
    void update(short* buf, int samples) override {
        int16_t frame[2];
        for (int i = 0; i < samples; ++i) {
            OPL3_Generate(chip_.get(), frame);
            buf[i] = frame[0];
        }
    }

private:
    std::unique_ptr<opl3_chip> chip_;
};

// The DOSBox core, mono. Its tables are shared by every instance. The noise
// of its cymbal, hi-hat and snare comes from the C library's rand(), so each
// power-up seeds it afresh: a song then renders the same every time, not
// only in the first chip of a process.
class DosBoxOpl final : public CWemuopl {
public:
    DosBoxOpl() : CWemuopl(kOplSampleRate, true, false) { std::srand(1); }

    void init() override {
        CWemuopl::init();
        std::srand(1);
    }
};

template <class Chip>
std::unique_ptr<Copl> Make() {
    return std::make_unique<Chip>();
}

constexpr std::array kCores = {
    OplCore{"ym3812", "our own, exact and the fastest", Make<Ym3812Opl>, false},
    OplCore{"nuked", "the exact one ours follows, ten times its cost", Make<NukedOpl>, false},
    OplCore{"dosbox", "an older core of its own sound", Make<DosBoxOpl>, true},
};

// The state of a core that may run once per process is its factory's: the
// factories of such cores that have a chip now, whichever row made it.
using Factory = std::unique_ptr<Copl> (*)();
std::mutex g_single_lock;
std::set<Factory> g_single_in_use;

bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

void ReleaseOplChip::operator()(Copl* chip) const {
    delete chip;
    if (core == nullptr || !core->once_per_process) return;
    std::lock_guard lock(g_single_lock);
    g_single_in_use.erase(core->make);
}

std::span<const OplCore> OplCores() { return kCores; }

const OplCore& DefaultOplCore() { return kCores.front(); }

const OplCore* FindOplCore(std::string_view name) {
    for (const OplCore& core : kCores) {
        if (SameName(core.name, name)) return &core;
    }
    return nullptr;
}

std::string OplCoreNames() {
    std::string names;
    for (const OplCore& core : kCores) names += (names.empty() ? "" : " or ") + std::string(core.name);
    return names;
}

OplChip MakeOplChip(const OplCore& core) {
    if (core.once_per_process) {
        std::lock_guard lock(g_single_lock);
        if (!g_single_in_use.insert(core.make).second) {
            throw std::logic_error("a second " + std::string(core.name) + " chip in one process");
        }
    }
    try {
        return OplChip(core.make().release(), ReleaseOplChip{&core});
    } catch (...) {
        ReleaseOplChip{&core}(nullptr);  // the claim given back
        throw;
    }
}

}  // namespace platform
