#pragma once
#include "platform/pc.h"

// The player's executable as DOS loads it: 24 KiB of code, 4 KiB of globals,
// and the 16384-byte stack and heap of at most 65536 bytes that the program's
// memory directive asks for. Everything else stays with DOS for the songs.
inline constexpr platform::ProgramSizes kPlayerImage{.code = 0x0600, .data = 0x0100, .stack = 0x0400, .heap = 0x1000};
