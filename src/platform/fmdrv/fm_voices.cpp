#include "platform/fmdrv/fm_voices.h"

#include <algorithm>

#include "platform/opl/registers/opl_registers.h"

namespace platform {
namespace {

using opl::CarrierSlot;
using opl::ModulatorSlot;

// Tremolo 4.8 dB and vibrato 14 cents deep, as the driver always set them.
constexpr uint8_t kDeepEffects = opl::kDeepTremolo | opl::kDeepVibrato;

}  // namespace

// Bass drum, snare, tom-tom, top cymbal, hi-hat: channels 11 to 15.
const std::array<FmVoices::Drum, 5> FmVoices::kDrums{{
    {opl::kBassDrum, 6, ModulatorSlot(6), true},
    {opl::kSnare, 7, CarrierSlot(7), false},
    {opl::kTomTom, 8, ModulatorSlot(8), false},
    {opl::kCymbal, 8, CarrierSlot(8), false},
    {opl::kHiHat, 7, ModulatorSlot(7), false},
}};

uint8_t VelocityLevel(uint8_t level_byte, uint8_t velocity) {
    const int loudness = opl::kAttenuationBits - (level_byte & opl::kAttenuationBits);
    const int attenuation = opl::kAttenuationBits - (((velocity | 0x80) * loudness) >> 8);
    return uint8_t((level_byte & opl::kKeyScaleBits) | attenuation);
}

FmVoices::FmVoices(OplBus& bus, const InstrumentBank& bank) : bus_(bus), bank_(bank) { drum_notes_.fill(-1); }

void FmVoices::Reset() {
    bus_.Write(opl::kTest, opl::kWaveSelectEnable);
    bus_.Write(opl::kNoteSelect, 0x00);  // no CSM, no note select
    rhythm_ = false;
    FullReset(Keys::kOff);
    transpose_ = 0;
    tunes_.fill(0);
}

void FmVoices::SetRhythmMode(bool on) {
    rhythm_ = on;
    FullReset(Keys::kAsTheyAre);
}

// Every voice free with the reset instrument. Left as they are, the key-on
// bits keep the notes they hold sounding, and the next note on such a voice
// only changes its pitch: no new attack.
void FmVoices::FullReset(Keys keys) {
    const InstrumentRecord reset = ResetInstrument();
    for (int v = 0; v < kVoices; ++v) {
        if (keys == Keys::kOff) KeyOff(v);
        LoadRecord(v, reset);
        voices_[size_t(v)] = Voice{.b_reg = voices_[size_t(v)].b_reg};
    }
    programs_.fill(0);
    drum_notes_.fill(-1);
    drum_bits_ = 0;
    WriteRhythmRegister();
}

void FmVoices::NoteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
    if (rhythm_ && channel >= kFirstDrumChannel) {
        DrumOn(channel - kFirstDrumChannel, channel, note, velocity);
        return;
    }
    const int v = ChooseVoice(channel);
    Voice& voice = voices_[size_t(v)];
    if (voice.state == State::kSounding) KeyOff(v);
    const InstrumentRecord record = bank_.Get(programs_[channel]);
    if (voice.owner != channel || voice.stale) LoadVoice(v, record);
    voice.owner = int8_t(channel);
    voice.stale = false;
    voice.note = note;
    voice.state = State::kSounding;
    voice.keyed_at = ++clock_;
    WriteCarrierLevel(v, record, velocity);
    WritePitch(v, PitchOf(channel, note), true);
}

// Free voices are taken in the order that loses the fewest notes: one this
// channel let go (its instrument is loaded already), one never used, any one
// let go, each the lowest-numbered that qualifies; last the one sounding
// longest.
int FmVoices::ChooseVoice(uint8_t channel) {
    auto first = [&](auto&& wanted) {
        for (int v = 0; v < MelodicVoices(); ++v) {
            if (wanted(voices_[size_t(v)])) return v;
        }
        return -1;
    };
    int v = first([&](const Voice& x) { return x.state == State::kReleased && x.owner == channel; });
    if (v < 0) v = first([](const Voice& x) { return x.state == State::kUnused; });
    if (v < 0) v = first([](const Voice& x) { return x.state == State::kReleased; });
    if (v >= 0) return v;
    int longest = 0;
    for (v = 1; v < MelodicVoices(); ++v) {
        if (voices_[size_t(v)].keyed_at < voices_[size_t(longest)].keyed_at) longest = v;
    }
    return longest;
}

void FmVoices::NoteOff(uint8_t channel, uint8_t note) {
    if (rhythm_ && channel >= kFirstDrumChannel) {
        DrumOff(channel - kFirstDrumChannel, note);
        return;
    }
    for (int v = 0; v < MelodicVoices(); ++v) {
        Voice& voice = voices_[size_t(v)];
        if (voice.state != State::kSounding || voice.owner != channel || voice.note != note) continue;
        KeyOff(v);
        voice.state = State::kReleased;
    }
}

void FmVoices::ProgramChange(uint8_t channel, uint8_t program) {
    programs_[channel] = program;
    const InstrumentRecord record = bank_.Get(program);
    if (rhythm_ && channel >= kFirstDrumChannel) {
        LoadDrum(kDrums[channel - kFirstDrumChannel], record, std::nullopt);
        return;
    }
    for (int v = 0; v < MelodicVoices(); ++v) {
        Voice& voice = voices_[size_t(v)];
        if (voice.owner != channel) continue;
        if (voice.state == State::kSounding) {
            LoadRecord(v, record);
            voice.stale = false;
        } else {
            voice = Voice{.b_reg = voice.b_reg};
        }
    }
}

void FmVoices::SetChannelTune(uint8_t channel, int steps) {
    tunes_[channel] = steps;
    for (int v = 0; v < MelodicVoices(); ++v) {
        if (voices_[size_t(v)].owner == channel) Retune(v);
    }
}

void FmVoices::SetTranspose(int semitones) {
    transpose_ = semitones;
    for (int v = 0; v < MelodicVoices(); ++v) Retune(v);
}

void FmVoices::ForgetInstruments() {
    for (Voice& voice : voices_) voice.stale = true;
}

void FmVoices::Silence() {
    for (int v = 0; v < kVoices; ++v) {
        Voice& voice = voices_[size_t(v)];
        KeyOff(v);
        if (voice.state == State::kSounding) voice.state = State::kReleased;
    }
    drum_bits_ = 0;
    drum_notes_.fill(-1);
    WriteRhythmRegister();
}

void FmVoices::LoadVoice(int v, const InstrumentRecord& r) {
    using B = InstrumentRecord;
    const uint8_t mod = ModulatorSlot(v), car = CarrierSlot(v);
    bus_.Write(uint8_t(opl::kCharacter + mod), r[B::kModCharacter]);
    bus_.Write(uint8_t(opl::kCharacter + car), r[B::kCarCharacter]);
    bus_.Write(uint8_t(opl::kLevel + mod), r[B::kModLevel]);
    bus_.Write(uint8_t(opl::kAttackDecay + mod), r[B::kModAttackDecay]);
    bus_.Write(uint8_t(opl::kAttackDecay + car), r[B::kCarAttackDecay]);
    bus_.Write(uint8_t(opl::kSustainRelease + mod), r[B::kModSustainRelease]);
    bus_.Write(uint8_t(opl::kSustainRelease + car), r[B::kCarSustainRelease]);
    bus_.Write(uint8_t(opl::kWave + mod), r[B::kModWave]);
    bus_.Write(uint8_t(opl::kWave + car), r[B::kCarWave]);
    bus_.Write(uint8_t(opl::kFeedbackConnection + v), r[B::kFeedbackConnection]);
}

void FmVoices::LoadRecord(int v, const InstrumentRecord& record) {
    LoadVoice(v, record);
    bus_.Write(uint8_t(opl::kLevel + CarrierSlot(v)), record[InstrumentRecord::kCarLevel]);
}

void FmVoices::WriteCarrierLevel(int v, const InstrumentRecord& record, uint8_t velocity) {
    bus_.Write(uint8_t(opl::kLevel + CarrierSlot(v)), VelocityLevel(record[InstrumentRecord::kCarLevel], velocity));
}

OplPitch FmVoices::PitchOf(uint8_t channel, uint8_t note) const {
    return NotePitch(std::clamp(int(note) + transpose_, 0, 127), tunes_[channel]);
}

void FmVoices::WritePitch(int v, OplPitch pitch, bool key_on) {
    const uint8_t b = uint8_t((key_on ? opl::kKeyOn : 0) | (pitch.block << opl::kBlockShift) | (pitch.fnum >> 8));
    bus_.Write(uint8_t(opl::kFnumLow + v), uint8_t(pitch.fnum));
    bus_.Write(uint8_t(opl::kKeyBlockFnum + v), b);
    voices_[size_t(v)].b_reg = b;
}

void FmVoices::KeyOff(int v) {
    Voice& voice = voices_[size_t(v)];
    voice.b_reg = uint8_t(voice.b_reg & ~opl::kKeyOn);
    bus_.Write(uint8_t(opl::kKeyBlockFnum + v), voice.b_reg);
}

void FmVoices::Retune(int v) {
    const Voice& voice = voices_[size_t(v)];
    if (voice.state != State::kSounding) return;
    WritePitch(v, PitchOf(uint8_t(voice.owner), voice.note), true);
}

// A drum takes its instrument at a program change and again at every
// stroke. The bass drum sounds both operators and takes the whole record;
// the others sound one and take the record's modulator half, whichever slot
// that operator is. At a stroke the sounding slot's level is the record's
// carrier level at the stroke's velocity, as a melodic note's is.
void FmVoices::LoadDrum(const Drum& drum, const InstrumentRecord& r, std::optional<uint8_t> velocity) {
    using B = InstrumentRecord;
    const uint8_t own_level = drum.two_operators ? r[B::kCarLevel] : r[B::kModLevel];
    const uint8_t level = velocity ? VelocityLevel(r[B::kCarLevel], *velocity) : own_level;
    if (drum.two_operators) {
        LoadVoice(drum.pitch_voice, r);
        bus_.Write(uint8_t(opl::kLevel + CarrierSlot(drum.pitch_voice)), level);
    } else {
        bus_.Write(uint8_t(opl::kCharacter + drum.op), r[B::kModCharacter]);
        bus_.Write(uint8_t(opl::kLevel + drum.op), level);
        bus_.Write(uint8_t(opl::kAttackDecay + drum.op), r[B::kModAttackDecay]);
        bus_.Write(uint8_t(opl::kSustainRelease + drum.op), r[B::kModSustainRelease]);
        bus_.Write(uint8_t(opl::kWave + drum.op), r[B::kModWave]);
    }
}

// A drum is struck by its bit in BDh, never by a key-on bit: its voice's
// B0h register only gives the pitch, which the snare shares with the hi-hat
// and the tom-tom with the cymbal.
void FmVoices::DrumOn(int d, uint8_t channel, uint8_t note, uint8_t velocity) {
    const Drum& drum = kDrums[size_t(d)];
    LoadDrum(drum, bank_.Get(programs_[channel]), velocity);
    WritePitch(drum.pitch_voice, PitchOf(channel, note), false);
    if (drum_bits_ & drum.bit) {
        drum_bits_ = uint8_t(drum_bits_ & ~drum.bit);
        WriteRhythmRegister();
    }
    drum_bits_ |= drum.bit;
    WriteRhythmRegister();
    drum_notes_[size_t(d)] = note;
}

void FmVoices::DrumOff(int d, uint8_t note) {
    const Drum& drum = kDrums[size_t(d)];
    if (drum_notes_[size_t(d)] != note) return;
    drum_notes_[size_t(d)] = -1;
    drum_bits_ = uint8_t(drum_bits_ & ~drum.bit);
    WriteRhythmRegister();
}

void FmVoices::WriteRhythmRegister() {
    bus_.Write(opl::kRhythm, uint8_t(kDeepEffects | (rhythm_ ? opl::kRhythmOn : 0) | drum_bits_));
}

}  // namespace platform
