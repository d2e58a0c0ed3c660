#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "platform/fmdrv/instrument_bank.h"
#include "platform/fmdrv/pitch_table.h"
#include "platform/opl/opl_bus.h"
#include "platform/opl/registers/opl_registers.h"

namespace platform {

// What the sixteen MIDI channels of a song do to the chip's nine voices:
// dynamic voice allocation, instruments, velocity, pitch and transposition,
// and rhythm mode, where channels 11-15 play the chip's five drums and
// voices 6-8 belong to them.
class FmVoices {
public:
    static constexpr int kChannels = 16;
    static constexpr int kVoices = opl::kChannels;
    static constexpr int kRhythmVoices = 6;  // melodic voices left in rhythm mode
    static constexpr uint8_t kFirstDrumChannel = 11;

    FmVoices(OplBus& bus, const InstrumentBank& bank);

    // The driver's starting state: waveform select on, the reset instrument
    // on every voice, deep vibrato and tremolo, melodic mode, every voice
    // keyed off and free, every program, tune and the transposition 0.
    void Reset();
    // Controller 67h: either way a full reset of the voices, then melodic or
    // rhythm mode. The reset keys nothing off: a note held across it sounds
    // on under the reset instrument until its voice is taken again.
    void SetRhythmMode(bool on);

    void NoteOn(uint8_t channel, uint8_t note, uint8_t velocity);
    void NoteOff(uint8_t channel, uint8_t note);
    // The channel's notes take the program's instrument from now on: its
    // sounding voices at once, the record's levels as stored (their notes'
    // velocities count again at their next note-on), while the voices it let
    // go are forgotten. On a drum channel in rhythm mode the drum's operators
    // take it at once.
    void ProgramChange(uint8_t channel, uint8_t program);
    // Controllers 68h/69h: the channel's pitch offset in pitch-table steps
    // (64 a semitone), replacing the one before. Sounding notes follow.
    void SetChannelTune(uint8_t channel, int steps);
    // Function 5: semitones added to every note. Sounding notes follow.
    void SetTranspose(int semitones);
    // A new instrument table: voices reload their instrument at their next note.
    void ForgetInstruments();
    // Keys off every voice and drum; the notes ring out.
    void Silence();

    bool rhythm_mode() const { return rhythm_; }

private:
    enum class State : uint8_t { kUnused, kSounding, kReleased };
    struct Voice {
        State state = State::kUnused;
        int8_t owner = -1;   // the channel whose instrument the voice holds
        bool stale = false;  // its instrument came from a table since replaced
        uint8_t note = 0;
        uint8_t b_reg = 0;      // the last value of B0h+voice: key, block, F-number high bits
        uint64_t keyed_at = 0;  // when it was last keyed on
    };
    struct Drum {
        uint8_t bit;          // in BDh
        uint8_t pitch_voice;  // whose A0h/B0h give its pitch
        uint8_t op;           // its operator slot (the modulator for the bass drum)
        bool two_operators;
    };
    static const std::array<Drum, 5> kDrums;

    enum class Keys : uint8_t { kOff, kAsTheyAre };
    void FullReset(Keys keys);
    int MelodicVoices() const { return rhythm_ ? kRhythmVoices : kVoices; }
    int ChooseVoice(uint8_t channel);
    void LoadVoice(int v, const InstrumentRecord& record);
    // LoadVoice and the record's own carrier level: the whole record as stored.
    void LoadRecord(int v, const InstrumentRecord& record);
    void WriteCarrierLevel(int v, const InstrumentRecord& record, uint8_t velocity);
    OplPitch PitchOf(uint8_t channel, uint8_t note) const;
    void WritePitch(int v, OplPitch pitch, bool key_on);
    void KeyOff(int v);
    void Retune(int v);
    // The record into a drum's operators; a velocity for a stroke, none for a program change.
    void LoadDrum(const Drum& drum, const InstrumentRecord& record, std::optional<uint8_t> velocity);
    void DrumOn(int drum, uint8_t channel, uint8_t note, uint8_t velocity);
    void DrumOff(int drum, uint8_t note);
    void WriteRhythmRegister();

    OplBus& bus_;
    const InstrumentBank& bank_;
    std::array<Voice, kVoices> voices_{};
    std::array<uint8_t, kChannels> programs_{};
    std::array<int, kChannels> tunes_{};
    std::array<int16_t, 5> drum_notes_{};  // the note each drum sounds, -1 none
    int transpose_ = 0;
    bool rhythm_ = false;
    uint8_t drum_bits_ = 0;
    uint64_t clock_ = 0;
};

// A note's carrier level at a velocity: the instrument's loudness scaled by
// (velocity | 80h) / 256, so velocity 127 leaves it as it is.
uint8_t VelocityLevel(uint8_t level_byte, uint8_t velocity);

}  // namespace platform
