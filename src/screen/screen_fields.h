#pragma once
#include <cstdint>

#include "platform/runtime/pstring.h"

// The values of the information screen, written into the blank cells after
// the labels of the painted image: characters only, so each value shows in
// the colours the image gives its cells.

// The decimal text of a value: no padding, a minus sign for a negative one,
// at most 11 characters.
platform::PString<255> LongToText(int32_t value);

// Everything but the end time: the shown file's base name, size, drive and
// directory, today's date, the start time and the sound card settings from
// BLASTER and SOUND. Reads ShownFileName and Today.
void WriteScreenFields();

// The time of day, directly after "Time Ended:".
void WriteEndTime();
