#pragma once
#include <cstdint>

#include "platform/machine/far_ptr.h"
#include "platform/runtime/runtime.h"

// The program's contact with the resident FM music driver: detection, one
// operation per driver function, and the status byte the driver keeps.

// Written by the driver from its timer interrupt; the program only reads it.
extern const platform::DataByte MusicStatus;
// The driver's software interrupt, 80h-BFh, once found.
extern uint8_t FmInterrupt;
// The status address the driver used before detection handed it ours.
extern platform::FarPtr SavedStatusAddress;

uint8_t FindFmDriver();
uint16_t FmDriverCall0();
platform::FarPtr FmSetStatusAddress(platform::FarPtr status);
void FmSetInstruments(platform::FarPtr table, uint16_t count);
void FmDriverCall3(uint16_t value);
void FmSetDriverClock(uint16_t divisor);
void FmDriverCall5(uint16_t value);
void FmPlayMusic(platform::FarPtr music);
void FmStopMusic();
void FmResetDriver();
void FmPauseMusic();
void FmResumeMusic();
void FmDriverCall12();
void FmDriverCall13();
void FmDriverCall14(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth);
void FmRestoreStatusAddress();
uint8_t TestAndSetMusicStatus();
