#include "platform/resident_driver/fm_voices.h"

#include <algorithm>

namespace platform {
namespace {

// Register offsets of a voice's two operators.
constexpr uint8_t ModulatorOf(int v) { return uint8_t((v / 3) * 8 + v % 3); }
constexpr uint8_t CarrierOf(int v) { return uint8_t(ModulatorOf(v) + 3); }

constexpr uint8_t kKeyOn = 0x20;
// BDh: tremolo depth 4.8 dB and vibrato depth 14 cents, as the driver always
// set them, and the rhythm mode bit.
constexpr uint8_t kDeepEffects = 0xC0;
constexpr uint8_t kRhythmOn = 0x20;

}  // namespace

// Bass drum, snare, tom-tom, top cymbal, hi-hat: channels 11 to 15.
const std::array<FmVoices::Drum, 5> FmVoices::kDrums{{
    {0x10, 6, 0x10, true},
    {0x08, 7, 0x14, false},
    {0x04, 8, 0x12, false},
    {0x02, 8, 0x15, false},
    {0x01, 7, 0x11, false},
}};

uint8_t VelocityLevel(uint8_t level_byte, uint8_t velocity) {
    const int loudness = 63 - (level_byte & 0x3F);
    const int attenuation = 63 - (((velocity | 0x80) * loudness) >> 8);
    return uint8_t((level_byte & 0xC0) | attenuation);
}

FmVoices::FmVoices(OplBus& bus, const InstrumentBank& bank) : bus_(bus), bank_(bank) { drum_notes_.fill(-1); }

void FmVoices::Reset() {
    bus_.Write(0x01, 0x20);  // waveform select on
    bus_.Write(0x08, 0x00);  // no CSM, no note select
    rhythm_ = false;
    FullReset();
    transpose_ = 0;
    tunes_.fill(0);
}

void FmVoices::SetRhythmMode(bool on) {
    rhythm_ = on;
    FullReset();
}

void FmVoices::FullReset() {
    const InstrumentRecord reset = ResetInstrument();
    for (int v = 0; v < kVoices; ++v) {
        KeyOff(v);
        LoadVoice(v, reset);
        bus_.Write(uint8_t(0x40 + CarrierOf(v)), reset[InstrumentRecord::kCarLevel]);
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
    voice.velocity = velocity;
    voice.state = State::kSounding;
    voice.stamp = ++clock_;
    WriteCarrierLevel(v, record, velocity);
    WritePitch(v, PitchOf(channel, note), true);
}

// Free voices are taken in the order that loses the fewest notes: one this
// channel let go (its instrument is loaded already), one never used, any one
// let go, and last the one sounding longest.
int FmVoices::ChooseVoice(uint8_t channel) {
    int best = -1;
    auto oldest = [&](auto&& wanted) {
        best = -1;
        for (int v = 0; v < MelodicVoices(); ++v) {
            if (wanted(voices_[size_t(v)]) && (best < 0 || voices_[size_t(v)].stamp < voices_[size_t(best)].stamp)) best = v;
        }
        return best >= 0;
    };
    if (oldest([&](const Voice& x) { return x.state == State::kReleased && x.owner == channel; })) return best;
    if (oldest([](const Voice& x) { return x.state == State::kUnused; })) return best;
    if (oldest([](const Voice& x) { return x.state == State::kReleased; })) return best;
    oldest([](const Voice&) { return true; });
    return best;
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
        voice.stamp = ++clock_;
    }
}

void FmVoices::ProgramChange(uint8_t channel, uint8_t program) {
    programs_[channel] = program;
    if (rhythm_ && channel >= kFirstDrumChannel) return;  // drums load their instrument at every note
    const InstrumentRecord record = bank_.Get(program);
    for (int v = 0; v < MelodicVoices(); ++v) {
        Voice& voice = voices_[size_t(v)];
        if (voice.owner != channel) continue;
        if (voice.state == State::kSounding) {
            LoadVoice(v, record);
            WriteCarrierLevel(v, record, voice.velocity);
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
        if (voice.state == State::kSounding) {
            voice.state = State::kReleased;
            voice.stamp = ++clock_;
        }
    }
    drum_bits_ = 0;
    drum_notes_.fill(-1);
    WriteRhythmRegister();
}

void FmVoices::LoadVoice(int v, const InstrumentRecord& r) {
    using B = InstrumentRecord;
    const uint8_t mod = ModulatorOf(v), car = CarrierOf(v);
    bus_.Write(uint8_t(0x20 + mod), r[B::kModCharacter]);
    bus_.Write(uint8_t(0x20 + car), r[B::kCarCharacter]);
    bus_.Write(uint8_t(0x40 + mod), r[B::kModLevel]);
    bus_.Write(uint8_t(0x60 + mod), r[B::kModAttackDecay]);
    bus_.Write(uint8_t(0x60 + car), r[B::kCarAttackDecay]);
    bus_.Write(uint8_t(0x80 + mod), r[B::kModSustainRelease]);
    bus_.Write(uint8_t(0x80 + car), r[B::kCarSustainRelease]);
    bus_.Write(uint8_t(0xE0 + mod), r[B::kModWave]);
    bus_.Write(uint8_t(0xE0 + car), r[B::kCarWave]);
    bus_.Write(uint8_t(0xC0 + v), r[B::kFeedbackConnection]);
}

void FmVoices::WriteCarrierLevel(int v, const InstrumentRecord& record, uint8_t velocity) {
    bus_.Write(uint8_t(0x40 + CarrierOf(v)), VelocityLevel(record[InstrumentRecord::kCarLevel], velocity));
}

OplPitch FmVoices::PitchOf(uint8_t channel, uint8_t note) const {
    return NotePitch(std::clamp(int(note) + transpose_, 0, 127), tunes_[channel]);
}

void FmVoices::WritePitch(int v, OplPitch pitch, bool key_on) {
    const uint8_t b = uint8_t((key_on ? kKeyOn : 0) | (pitch.block << 2) | (pitch.fnum >> 8));
    bus_.Write(uint8_t(0xA0 + v), uint8_t(pitch.fnum));
    bus_.Write(uint8_t(0xB0 + v), b);
    voices_[size_t(v)].b_reg = b;
}

void FmVoices::KeyOff(int v) {
    Voice& voice = voices_[size_t(v)];
    voice.b_reg = uint8_t(voice.b_reg & ~kKeyOn);
    bus_.Write(uint8_t(0xB0 + v), voice.b_reg);
}

void FmVoices::Retune(int v) {
    const Voice& voice = voices_[size_t(v)];
    if (voice.state != State::kSounding) return;
    WritePitch(v, PitchOf(uint8_t(voice.owner), voice.note), true);
}

// A drum is struck by its bit in BDh, never by a key-on bit: its voice's
// B0h register only gives the pitch, which the snare shares with the hi-hat
// and the tom-tom with the cymbal. The instrument is loaded at every stroke;
// all drums but the bass drum sound one operator and take the record's
// modulator half, whichever slot that operator is.
void FmVoices::DrumOn(int d, uint8_t channel, uint8_t note, uint8_t velocity) {
    using B = InstrumentRecord;
    const Drum& drum = kDrums[size_t(d)];
    const InstrumentRecord r = bank_.Get(programs_[channel]);
    if (drum.two_operators) {
        LoadVoice(drum.pitch_voice, r);
        WriteCarrierLevel(drum.pitch_voice, r, velocity);
    } else {
        bus_.Write(uint8_t(0x20 + drum.op), r[B::kModCharacter]);
        bus_.Write(uint8_t(0x40 + drum.op), VelocityLevel(r[B::kModLevel], velocity));
        bus_.Write(uint8_t(0x60 + drum.op), r[B::kModAttackDecay]);
        bus_.Write(uint8_t(0x80 + drum.op), r[B::kModSustainRelease]);
        bus_.Write(uint8_t(0xE0 + drum.op), r[B::kModWave]);
    }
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
    bus_.Write(0xBD, uint8_t(kDeepEffects | (rhythm_ ? kRhythmOn : 0) | drum_bits_));
}

}  // namespace platform
