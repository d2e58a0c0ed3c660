#pragma once
#include <cstdint>

#include "platform/runtime/pstring.h"

// The program's globals that the main flow sets and the information screen
// reads. Inline, so that one definition serves every module that includes
// this header.

// The system date as the run reads it, once.
struct SystemDate {
    uint16_t year = 0;         // in full
    uint16_t month = 0;        // 1-12
    uint16_t day = 0;          // of the month, 1-31
    uint16_t day_of_week = 0;  // 0 = Sunday
};

// The music file the information screen describes: the last parameter, or empty.
inline platform::PString<255> ShownFileName;
inline SystemDate Today;
