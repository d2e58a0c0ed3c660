#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cmfscore {

// The last tick a score may use, so that any delta fits a four-byte
// variable-length quantity.
inline constexpr uint32_t kMaxTick = 0x0FFFFFFF;

// What is wrong with a score, and on which line.
struct ScoreError : std::runtime_error {
    ScoreError(int line_number, const std::string& message) : std::runtime_error(message), line(line_number) {}
    int line;
};

struct Instrument {
    std::string name;
    std::array<uint8_t, 16> record{};  // the file's record; bytes 11-15 are padding
    int line = 0;
};

struct Note {
    uint32_t start = 0;
    uint32_t length = 0;
    uint8_t channel = 0;
    uint8_t key = 0;
    uint8_t velocity = 127;
};

// Every other event at a tick: controllers, program changes, raw bytes.
struct TimedBytes {
    uint32_t tick = 0;
    std::vector<uint8_t> bytes;
    bool channel_event = false;  // bytes[0] is a status 80h-EFh, so running status may drop it
};

enum class NoteOffStyle { kNoteOffEvent, kVelocityZero };

// A header field written over whatever the layout put there.
struct Override {
    enum class Field {
        kSignature,
        kVersion,
        kInstrumentOffset,
        kMusicOffset,
        kTicksPerQuarter,
        kTicksPerSecond,
        kTitleOffset,
        kComposerOffset,
        kRemarksOffset,
        kInstrumentCount,
        kTempo,
    };
    Field field;
    uint16_t value = 0;
    std::string signature;  // kSignature only: four bytes
    int line = 0;
};

struct Score {
    bool version_1_0 = false;  // 1.0 keeps the instrument count in one byte and has no tempo word
    uint16_t ticks_per_second = 96;
    uint16_t ticks_per_quarter = 48;
    uint16_t tempo = 120;
    int tempo_line = 0;  // nonzero when the score sets the tempo
    std::string title, composer, remarks;
    std::vector<Instrument> instruments;
    std::vector<Note> notes;        // in score order
    std::vector<TimedBytes> timed;  // in score order
    NoteOffStyle note_off = NoteOffStyle::kNoteOffEvent;
    bool running_status = true;
    bool end_of_track = true;
    std::optional<uint32_t> end_tick;
    int end_line = 0;
    std::vector<Override> overrides;
};

}  // namespace cmfscore
