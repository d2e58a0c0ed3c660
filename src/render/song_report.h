#pragma once
#include <string>

#include "render/song_job.h"

namespace render {

// The line that reports one song: its name, the header's title, composer and
// remarks (those it has), the length of music written, how it ended (a
// sound file fades out at a cut, a register stream just stops) and the
// samples a gain clipped. No byte of it is a terminal control code.
//   songs/ode.cmf: title "Ode to Joy", composer "Beethoven", 1:05, written to songs/ode.wav
//   loop.cmf: 30:00, cut at the time limit with a fade, written to loop.wav
//   loud.cmf: 0:42, 1234 samples clipped, written to loud.flac
//   loop.cmf: 30:00, cut at the time limit, written to loop.vgm
//   bad.cmf: failed: no CTMF signature
std::string SongLine(const std::string& song, const std::string& out, const SongResult& result, FileFormat format);

// Seconds as M:SS (H:MM:SS from an hour on), to the nearest second.
std::string ClockText(double seconds);

}  // namespace render
