#include "platform/fmdrv/pitch_table.h"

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
    note = std::clamp(note, 0, 127);
    // The driver's note table gives each note its block and semitone, and
    // ends at block 7's B.
    const bool past_table = note >= 120;
    int block = past_table ? 7 : std::clamp(note / 12 - 1, 0, 7);
    int step = (past_table ? 11 : note % 12) * kPitchStepsPerSemitone + fine;
    // Past either end of the octave the step moves one block, and no
    // further than the chip's lowest and highest pitch.
    if (step < 0) {
        step = block > 0 ? step + kPitchStepsPerOctave : 0;
        block = std::max(block - 1, 0);
    } else if (step >= kPitchStepsPerOctave) {
        step = block < 7 ? step - kPitchStepsPerOctave : kPitchStepsPerOctave - 1;
        block = std::min(block + 1, 7);
    }
    return OplPitch{PitchTableFnum(step), uint8_t(block)};
}

}  // namespace platform
