#include "music_stream.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace cmfscore {
namespace {

enum Rank { kEarlierNoteOff, kOther, kNoteOn, kZeroLengthNoteOff };

struct Slot {
    uint32_t tick;
    Rank rank;
    size_t order;  // score order within the rank
    std::vector<uint8_t> bytes;
    bool channel_event;
};

}  // namespace

void AppendQuantity(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    while (n > 1) out.push_back(uint8_t(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

std::vector<uint8_t> EncodeMusic(const Score& score) {
    std::vector<Slot> slots;
    slots.reserve(score.notes.size() * 2 + score.timed.size());
    const uint8_t off_status = score.note_off == NoteOffStyle::kNoteOffEvent ? 0x80 : 0x90;
    for (size_t i = 0; i < score.notes.size(); ++i) {
        const Note& n = score.notes[i];
        slots.push_back({n.start, kNoteOn, i, {uint8_t(0x90 | n.channel), n.key, n.velocity}, true});
        slots.push_back({n.start + n.length,
                         n.length ? kEarlierNoteOff : kZeroLengthNoteOff,
                         i,
                         {uint8_t(off_status | n.channel), n.key, 0},
                         true});
    }
    for (size_t i = 0; i < score.timed.size(); ++i) {
        const TimedBytes& t = score.timed[i];
        slots.push_back({t.tick, kOther, i, t.bytes, t.channel_event});
    }
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        return std::tie(a.tick, a.rank, a.order) < std::tie(b.tick, b.rank, b.order);
    });

    std::vector<uint8_t> out;
    uint32_t now = 0;
    int running = -1;  // the status a data byte would reuse; -1: none
    for (const Slot& s : slots) {
        AppendQuantity(out, s.tick - now);
        now = s.tick;
        const std::vector<uint8_t>& b = s.bytes;
        const bool reuse = score.running_status && s.channel_event && running == b[0];
        out.insert(out.end(), b.begin() + (reuse ? 1 : 0), b.end());
        // After raw bytes the reader's running status is unknown: write the next status in full.
        running = s.channel_event ? b[0] : -1;
    }
    if (score.end_of_track) {
        const uint32_t end = score.end_tick.value_or(now);
        if (end < now) {
            throw ScoreError(score.end_line, "end-of-track at tick " + std::to_string(end) +
                                                 " comes before the last event, at tick " + std::to_string(now));
        }
        AppendQuantity(out, end - now);
        out.insert(out.end(), {0xFF, 0x2F, 0x00});
    }
    return out;
}

}  // namespace cmfscore
