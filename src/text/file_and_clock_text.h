#pragma once
#include <cstdint>

#include "platform/runtime/pstring.h"

// The text the information screen shows about a file and the clock: a
// path's drive, directory and base name, a file's size and the time of day.
// Paths are DOS paths in which only the backslash and the colon separate
// parts; a forward slash is an ordinary character. No function changes its
// argument, and none keeps state.

// One part of the split path: 1 the directory part (drive, colon and final
// backslash kept, at most 67 characters), 2 the name part (at most 8),
// 3 the extension part (its dot kept, at most 4). Any other selector gives
// an empty text.
platform::PString<255> PathPart(uint8_t selector, platform::PString<255> path);

// The drive letter in upper case, or empty.
platform::PString<255> FileDriveLetter(platform::PString<255> path);
// The directory without drive and final backslash; the root stays "\".
platform::PString<255> FileDirectory(platform::PString<255> path);
// The file name without directory and extension.
platform::PString<255> FileBaseName(platform::PString<255> path);

// The file's size in bytes, or -1 when it does not open (missing, a
// directory, not to be read, no free handle, ...).
int32_t FileSizeOf(platform::PString<255> path);

// The time of day on the 12-hour clock, as "9:05:09 a.m." or " 1:05:09 p.m.".
platform::PString<255> TimeOfDayText();
