#pragma once
#include <cstdint>
#include <optional>

#include "platform/fmdrv/fm_voices.h"
#include "platform/fmdrv/guest_span.h"
#include "platform/fmdrv/status_byte.h"

namespace platform {

// Reads the music data of a CMF song, one MIDI track body of deltas and
// events, and plays its events into the voices. It keeps no clock of its
// own: it tells how many driver ticks lie before the next event, and runs
// the events when told they are due.
class CmfSequencer {
public:
    CmfSequencer(FmVoices& voices, StatusByte& status) : voices_(voices), status_(status) {}

    // Starts a song. Returns the ticks before its first event, or nothing
    // when the data ends before one.
    std::optional<uint32_t> Start(SpanReader song);
    // Runs every event due now: the next one and those that follow it at
    // delta 0. Returns the ticks to the event after them, or nothing once
    // the song has ended, at its end-of-track or at the end of its data.
    std::optional<uint32_t> RunDueEvents();

private:
    // One event; false at the song's end.
    bool RunEvent();
    bool ReadData(uint8_t& byte);
    void Controller(uint8_t channel, uint8_t controller, uint8_t value);

    FmVoices& voices_;
    StatusByte& status_;
    SpanReader song_;
    uint8_t running_status_ = 0;  // 0: none yet
};

}  // namespace platform
