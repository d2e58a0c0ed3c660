#include "platform/resident_driver/opl_chip.h"

#include <adplug/opl.h>
#include <adplug/wemuopl.h>
extern "C" {
#include <adplug/nukedopl.h>
}

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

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

std::atomic<bool> g_dosbox_in_use{false};

// The DOSBox core, mono. Its tables are shared by every instance, hence the
// flag. The noise of its cymbal, hi-hat and snare comes from the C library's
// rand(), so each power-up seeds it afresh: a song then renders the same
// every time, not only in the first chip of a process.
class DosBoxOpl final : public CWemuopl {
public:
    DosBoxOpl() : CWemuopl(kOplSampleRate, true, false) { std::srand(1); }
    ~DosBoxOpl() override { g_dosbox_in_use.store(false); }

    void init() override {
        CWemuopl::init();
        std::srand(1);
    }
};

}  // namespace

std::unique_ptr<Copl> MakeOplChip(OplCore core) {
    if (core == OplCore::kDosBox && !g_dosbox_in_use.exchange(true)) return std::make_unique<DosBoxOpl>();
    return std::make_unique<NukedOpl>();
}

}  // namespace platform
