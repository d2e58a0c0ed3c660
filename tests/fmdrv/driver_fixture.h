#pragma once
// The resident driver in a freshly booted PC, reached as the program reaches
// it: software interrupts with the function in BX. Pull mode by default, so
// the test is the driver's clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/fmdrv/cmf_layout.h"
#include "platform/fmdrv/fmdrv.h"
#include "platform/pc.h"
#include "song_fixture.h"

namespace fmdrv_test {

using namespace driver_rig;

using namespace platform;

class Driver : public ::testing::Test {
protected:
    void Boot(FmDriverOptions options = Pull()) {
        TearDown();  // one machine at a time: the DOSBox core keeps state of its own
        BootOptions boot;
        boot.residents.push_back(FmDriverResident(std::move(options)));
        pc_ = std::make_unique<Pc>(std::move(boot));
        driver_ = pc_->resident<FmDriver>();
    }
    void TearDown() override {
        driver_ = nullptr;
        pc_.reset();
    }
    static FmDriverOptions Pull() {
        FmDriverOptions o;
        o.audio = AudioOutputKind::kPull;
        return o;
    }

    Registers Call(uint16_t function, uint16_t ax = 0, uint16_t dx = 0, uint16_t cx = 0, uint16_t di = 0) {
        Registers r{};
        r.bx = function;
        r.ax = ax;
        r.dx = dx;
        r.cx = cx;
        r.di = di;
        pc_->machine.Intr(driver_->vector(), r);
        return r;
    }
    // A song in a DOS block of its own, as the loader leaves it.
    FarPtr Load(const char* score) { return Load(CompiledSong(score)); }
    FarPtr Load(const std::vector<uint8_t>& bytes) {
        const uint16_t segment =
            pc_->dos.arena().Allocate(uint16_t((bytes.size() + 15) / 16), MemoryArena::kOwnerDos).segment;
        pc_->machine.memory().CopyIn(FarPtr{segment, 0}.Linear(), bytes);
        return FarPtr{segment, 0};
    }
    uint16_t Word(FarPtr song, uint16_t at) { return pc_->machine.memory().Read16(FarPtr{song.segment, at}); }
    // Reset, clock, instruments, play through the driver's interrupt, as a
    // player starts a song; play's reply.
    uint16_t Start(FarPtr song) {
        return StartCmfSong(pc_->machine.memory(), song,
                            [&](Registers& r) { pc_->machine.Intr(driver_->vector(), r); });
    }
    // The program's status byte, handed over as detection does.
    FarPtr UseProgramStatus() {
        const FarPtr status{pc_->program.data, 0x0040};
        Call(1, status.offset, status.segment);
        return status;
    }
    uint8_t Status(FarPtr at) { return pc_->machine.memory().LoadShared(at.Linear()); }
    uint64_t RenderAll() { return Recording().size(); }
    // Everything the chip plays from here to the end of the music.
    std::vector<int16_t> Recording() {
        std::vector<int16_t> all, block(512);
        for (size_t n; (n = driver_->Render(block)) > 0;)
            all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
        return all;
    }

    std::unique_ptr<Pc> pc_;
    FmDriver* driver_ = nullptr;  // owned by pc_
};

}  // namespace fmdrv_test
