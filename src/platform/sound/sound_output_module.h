#pragma once
#include <memory>
#include <string>

#include "platform/sound/sound.h"

namespace platform {

// A sound output in a shared module of its own, loaded only once the player
// looks for a device, off the way to its painted screen: its sound library
// and all that library loads stay out of the program's start, and out of a
// run that never needs them.
struct SoundOutputModule {
    // Opens `driver` (empty: the first of the module's own that opens), or
    // returns null with the reason, when it has one to give beyond finding
    // nothing, in `why_not`. Adds what it tried to `tried`, comma-separated.
    std::unique_ptr<SoundOutput> (*open)(SoundOutput::Events events, const std::string& driver, std::string& tried,
                                         std::string& why_not);
};

}  // namespace platform

// The one symbol each module exports.
#define KORVANE_SOUND_OUTPUT_MODULE korvane_sound_output_module
