#pragma once
#include <cstdint>

#include "platform/machine/far_ptr.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/untyped_file.h"

// Loading a music file into a memory block of its own and starting it on
// the FM driver.

// The block that holds the file loaded last, at offset 0. Each thread has
// its own, as it has its own PC: the render tool loads songs on several
// threads at once. Inline, so that every module that includes this header
// sees its one definition.
inline thread_local platform::FarPtr MusicBlock;

void PlayFile(platform::PString<255> name);
bool LoadMusicFile(platform::PString<255> name);
// The load from its open file on: `MusicFile`, open with record size 1, read
// whole into a new block, closed, and its header checked; the lines name
// `name`. The render tool opens its songs itself and loads them here.
bool LoadOpenedMusicFile(platform::UntypedFile& MusicFile, const platform::PString<255>& name);
void StartMusic();
bool AllocateParagraphs(uint16_t& count);
