#include "fmdriver/fm_driver_interface.h"

using namespace platform;

const DataByte MusicStatus;
uint8_t FmInterrupt = 0;
FarPtr SavedStatusAddress;

namespace {

// The registers of the driver calls. They persist from call to call, so an
// operation without arguments leaves them as the last call left them.
Registers FmRegisters;

// The one call gate: every driver call issues interrupt FmInterrupt here.
void CallFmDriver(uint16_t function) {
    FmRegisters.bx = function;
    Intr(FmInterrupt, FmRegisters);
}

// "FMDRV" and a zero byte at offset 103h, read as three words.
constexpr uint16_t kSignature[3] = {'F' | ('M' << 8), 'D' | ('R' << 8), 'V'};

}  // namespace

uint8_t FindFmDriver() {
    for (unsigned n = 0x80; n <= 0xBF; ++n) {
        Registers r;
        r.ax = uint16_t(0x3500 | n);  // Get Interrupt Vector
        MsDos(r);
        const uint16_t segment = r.es;
        if (MemW(segment, 0x103) != kSignature[0] || MemW(segment, 0x105) != kSignature[1] ||
            MemW(segment, 0x107) != kSignature[2]) {
            continue;
        }
        FmInterrupt = uint8_t(n);
        FmRegisters.dx = DSeg();
        FmRegisters.ax = MusicStatus.Offset();
        CallFmDriver(1);
        SavedStatusAddress = FarPtr{FmRegisters.dx, FmRegisters.ax};
        return uint8_t(n);
    }
    return 0;
}

uint16_t FmDriverCall0() {
    CallFmDriver(0);
    return FmRegisters.ax;
}

FarPtr FmSetStatusAddress(FarPtr status) {
    FmRegisters.dx = status.segment;
    FmRegisters.ax = status.offset;
    CallFmDriver(1);
    return FarPtr{FmRegisters.dx, FmRegisters.ax};
}

void FmSetInstruments(FarPtr table, uint16_t count) {
    FmRegisters.dx = table.segment;
    FmRegisters.ax = table.offset;
    FmRegisters.cx = count;
    CallFmDriver(2);
}

void FmDriverCall3(uint16_t value) {
    FmRegisters.ax = value;
    CallFmDriver(3);
}

void FmSetDriverClock(uint16_t divisor) {
    FmRegisters.ax = divisor;
    CallFmDriver(4);
}

void FmDriverCall5(uint16_t value) {
    FmRegisters.ax = value;
    CallFmDriver(5);
}

void FmPlayMusic(FarPtr music) {
    FmRegisters.dx = music.segment;
    FmRegisters.ax = music.offset;
    CallFmDriver(6);
}

void FmStopMusic() { CallFmDriver(7); }

void FmResetDriver() { CallFmDriver(8); }

void FmPauseMusic() { CallFmDriver(9); }

void FmResumeMusic() { CallFmDriver(10); }

void FmDriverCall12() { CallFmDriver(12); }

void FmDriverCall13() { CallFmDriver(13); }

void FmDriverCall14(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth) {
    FmRegisters.ax = first;
    FmRegisters.dx = second;
    FmRegisters.cx = third;
    FmRegisters.di = fourth;
    CallFmDriver(14);
}

void FmRestoreStatusAddress() {
    FmRegisters.dx = SavedStatusAddress.segment;
    FmRegisters.ax = SavedStatusAddress.offset;
    CallFmDriver(1);
}

uint8_t TestAndSetMusicStatus() {
    // The driver writes the byte from its interrupt: mask it out between the
    // read and the write.
    const bool were_enabled = DisableInterrupts();
    const uint8_t previous = MusicStatus.Load();
    if (previous != 0) MusicStatus.Store(0xFF);
    RestoreInterrupts(were_enabled);
    return previous;
}
