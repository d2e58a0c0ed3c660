#include "platform/fmdrv/cmf_sequencer.h"

namespace platform {
namespace {

// Controllers the driver acts on; it ignores all others.
constexpr uint8_t kMarker = 0x66;
constexpr uint8_t kRhythmMode = 0x67;
constexpr uint8_t kTuneUp = 0x68;
constexpr uint8_t kTuneDown = 0x69;

constexpr uint8_t kMetaEndOfTrack = 0x2F;

// Tune controllers count 1/256 semitone; the pitch table has 64 steps a semitone.
constexpr int TuneSteps(uint8_t value) { return value / 4; }

// Data bytes of the system messages that carry no length.
constexpr uint32_t SystemDataBytes(uint8_t status) {
    switch (status) {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

}  // namespace

std::optional<uint32_t> CmfSequencer::Start(SpanReader song) {
    song_ = song;
    running_status_ = 0;
    uint32_t delta;
    if (!song_.ReadVarLen(delta)) return std::nullopt;
    return delta;
}

std::optional<uint32_t> CmfSequencer::RunDueEvents() {
    for (;;) {
        if (!RunEvent()) return std::nullopt;
        uint32_t delta;
        if (!song_.ReadVarLen(delta)) return std::nullopt;
        if (delta != 0) return delta;
    }
}

// A data byte keeps its low seven bits, as MIDI data does: a file with a
// stray high bit cannot reach past note 127 or a controller value of 127.
bool CmfSequencer::ReadData(uint8_t& byte) {
    if (!song_.Read(byte)) return false;
    byte &= 0x7F;
    return true;
}

bool CmfSequencer::RunEvent() {
    uint8_t status;
    if (!song_.Read(status)) return false;
    uint8_t first;
    if (status < 0x80) {
        // Running status: the byte is the first data byte of another event
        // like the last. With no event before it there is nothing to run.
        if (running_status_ == 0) return true;
        first = status;
        status = running_status_;
    } else if (status < 0xF0) {
        running_status_ = status;
        if (!ReadData(first)) return false;
    } else {
        // System messages never become the running status.
        uint32_t length;
        if (status == 0xF0 || status == 0xF7) return song_.ReadVarLen(length) && song_.Skip(length);
        if (status == 0xFF) {
            uint8_t type;
            if (!song_.Read(type) || type == kMetaEndOfTrack) return false;
            return song_.ReadVarLen(length) && song_.Skip(length);
        }
        return song_.Skip(SystemDataBytes(status));
    }

    const uint8_t channel = status & 0x0F;
    uint8_t second = 0;
    switch (status & 0xF0) {
        case 0xC0: voices_.ProgramChange(channel, first); return true;
        case 0xD0: return true;  // channel pressure: not played
        default: break;
    }
    if (!ReadData(second)) return false;
    switch (status & 0xF0) {
        case 0x80: voices_.NoteOff(channel, first); break;
        case 0x90:
            if (second == 0) {
                voices_.NoteOff(channel, first);
            } else {
                voices_.NoteOn(channel, first, second);
            }
            break;
        case 0xB0: Controller(channel, first, second); break;
        default: break;  // key pressure, pitch bend: not played
    }
    return true;
}

void CmfSequencer::Controller(uint8_t channel, uint8_t controller, uint8_t value) {
    switch (controller) {
        case kMarker:
            // 0 would tell the program the music is over.
            if (value != 0) status_.Write(value);
            break;
        case kRhythmMode: voices_.SetRhythmMode(value != 0); break;
        case kTuneUp: voices_.SetChannelTune(channel, TuneSteps(value)); break;
        case kTuneDown: voices_.SetChannelTune(channel, -TuneSteps(value)); break;
        default: break;
    }
}

}  // namespace platform
