#pragma once
#include <cstdint>

#include "platform/machine/far_ptr.h"
#include "platform/runtime/pstring.h"

// Loading a music file into a memory block of its own and starting it on
// the FM driver.

// The block that holds the file loaded last, at offset 0.
extern platform::FarPtr MusicBlock;

void PlayFile(platform::PString<255> name);
bool LoadMusicFile(platform::PString<255> name);
void StartMusic();
bool AllocateParagraphs(uint16_t& count);
