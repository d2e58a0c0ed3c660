#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

// The recording of what the chip plays, in a shared module of its own: the
// sound file library and its codecs' libraries are loaded only by a run
// that records.
class SoundRecording {
public:
    virtual ~SoundRecording() = default;
    // False once a write failed.
    virtual bool Append(std::span<const int16_t> samples) = 0;
    // Completes the file and gives it its name; false with the reason, and
    // no file left. Without it, the file is removed.
    virtual bool Commit(std::string& why_not) = 0;
};

struct SoundRecordingModule {
    // Begins a 16-bit mono WAV at the chip's rate at `path`, or returns null
    // with the reason in `why_not`.
    std::unique_ptr<SoundRecording> (*start)(const std::string& path, std::string& why_not);
};

}  // namespace platform

// The one symbol the module exports.
#define KORVANE_SOUND_RECORDING_MODULE korvane_sound_recording_module
