#pragma once
#include <cstdint>

#include "platform/runtime/pstring.h"

// The values of the information screen, written into the blank cells after
// the labels of the painted image: characters only, so each value shows in
// the colours the image gives its cells.

// The system date as the run reads it, once.
struct SystemDate {
    uint16_t year = 0;         // in full
    uint16_t month = 0;        // 1-12
    uint16_t day = 0;          // of the month, 1-31
    uint16_t day_of_week = 0;  // 0 = Sunday
};

// What the fields describe, set by the main program before it has them
// written: the music file (the last parameter, or empty) and today's date,
// whose day of the week the farewell names as well. Inline, so that one
// definition serves every module that includes this header.
inline platform::PString<255> ShownFileName;
inline SystemDate Today;

// The decimal text of a value: no padding, a minus sign for a negative one,
// at most 11 characters.
platform::PString<255> LongToText(int32_t value);

// Everything but the end time: the shown file's base name, size, drive and
// directory, today's date, the start time and the sound card settings from
// BLASTER and SOUND. Reads ShownFileName and Today.
void WriteScreenFields();

// The time of day, directly after "Time Ended:".
void WriteEndTime();
