#pragma once
#include <cstdint>
#include <string>
#include <vector>

// VGM and DRO files read by their published layouts, field by field, for
// what libadplug's players do not check. A reader that finds the file
// malformed says why in `problem`.

// A register write at its moment in the format's time steps (VGM samples,
// DRO milliseconds) from the start of the file's music.
struct TimedWrite {
    uint64_t time;
    uint8_t reg;
    uint8_t value;
};

struct VgmLayout {
    std::string problem;
    uint32_t end_offset = 0, version = 0, tag_offset = 0, total_samples = 0, loop_offset = 0, loop_samples = 0,
             data_offset = 0, ym3812_clock = 0;
    uint64_t waited = 0;  // the waits of the commands, all together
    // Where the loop offset points, when it is not 0: the waits and the
    // writes before that command.
    uint64_t loop_waited = 0;
    size_t loop_writes = 0;
    std::vector<TimedWrite> writes;
    std::vector<std::u16string> tag;  // the GD3 tag's eleven texts
};

VgmLayout ReadVgmLayout(const std::string& file);

struct DroLayout {
    std::string problem;
    uint32_t pairs = 0, milliseconds = 0;
    uint8_t hardware = 0xFF, format = 0xFF, compression = 0xFF;
    uint64_t delayed = 0;  // the delays of the pairs, all together
    std::vector<TimedWrite> writes;
};

DroLayout ReadDroLayout(const std::string& file);

// The bytes of a VGM wait's commands as the samples they wait; -1 when they
// hold anything else.
int64_t VgmWaitSamples(const std::string& commands);
