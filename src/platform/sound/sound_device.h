#pragma once
#include <memory>
#include <string>

#include "platform/sound/sound.h"

namespace platform {

// The host's sound: the first of its sound servers and devices that opens,
// or only the one SDL_AUDIODRIVER names. A PulseAudio server (PipeWire's
// pulse layer too) is spoken to by a module of our own, which keeps a deep
// buffer there; ALSA and the rest are reached through SDL, in a module of
// its own. Both are loaded here, in the opening thread, and never before.
// Null when nothing opens, with the reason in `why_not`.
std::unique_ptr<SoundOutput> OpenSoundDevice(SoundOutput::Events events, std::string& why_not);

}  // namespace platform
