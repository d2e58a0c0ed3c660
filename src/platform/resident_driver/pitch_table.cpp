#include "platform/resident_driver/pitch_table.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform {
namespace {

// The table was tuned for a 50 kHz chip clock: C at 342.922, each step one
// 768th of an octave above the one before. On the real 49716 Hz chip every
// note sounds about 10 cents flat, as it did on the card.
std::array<uint16_t, kPitchStepsPerOctave> BuildTable() {
    std::array<uint16_t, kPitchStepsPerOctave> table{};
    for (int i = 0; i < kPitchStepsPerOctave; ++i) {
        table[size_t(i)] = uint16_t(std::lround(342.922 * std::exp2(double(i) / kPitchStepsPerOctave)));
    }
    return table;
}

const std::array<uint16_t, kPitchStepsPerOctave>& Table() {
    static const std::array<uint16_t, kPitchStepsPerOctave> table = BuildTable();
    return table;
}

}  // namespace

uint16_t PitchTableFnum(int step) { return Table()[size_t(std::clamp(step, 0, kPitchStepsPerOctave - 1))]; }

OplPitch NotePitch(int note, int fine) {
    const int steps = note * kPitchStepsPerSemitone + fine;
    // Floor division, so a fine offset below C borrows from the octave under it.
    const int octave =
        steps >= 0 ? steps / kPitchStepsPerOctave : -((-steps + kPitchStepsPerOctave - 1) / kPitchStepsPerOctave);
    const int step = steps - octave * kPitchStepsPerOctave;
    // MIDI octave 1 (notes 12-23) is block 0.
    return OplPitch{Table()[size_t(step)], uint8_t(std::clamp(octave - 1, 0, 7))};
}

}  // namespace platform
