#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A sound file read back whole through libsndfile.
struct SoundFile {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int major_format = 0;                // SF_FORMAT_WAV, SF_FORMAT_FLAC ...
    std::vector<int16_t> samples;        // interleaved
    std::string title, artist, comment;  // its tags, empty when absent

    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

SoundFile ReadSoundFile(const std::string& path);
