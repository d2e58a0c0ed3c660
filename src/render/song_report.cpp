#include "render/song_report.h"

#include <cstdio>
#include <string>

#include "platform/host_text/printable.h"

namespace render {

std::string ClockText(double seconds) {
    const unsigned long total = seconds > 0 ? (unsigned long)(seconds + 0.5) : 0;
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lu:%02lu", total / 60, total % 60);
    }
    return text;
}

std::string SongLine(const std::string& song, const std::string& out, const SongResult& result, FileFormat format) {
    std::string line = song + ": ";
    if (result.outcome == SongOutcome::kFailed) return platform::Printable(line + "failed: " + result.problem);
    const SongHeader& h = result.header;
    for (const auto& [label, text] :
         {std::pair{"title", &h.title}, {"composer", &h.composer}, {"remarks", &h.remarks}}) {
        if (!text->empty()) line += std::string(label) + " \"" + *text + "\", ";
    }
    line += ClockText(result.seconds);
    if (result.outcome == SongOutcome::kCut)
        line += HoldsRegisterWrites(format) ? ", cut at the time limit" : ", cut at the time limit with a fade";
    if (result.clipped > 0)
        line += ", " + std::to_string(result.clipped) + (result.clipped == 1 ? " sample" : " samples") + " clipped";
    line += ", written to " + out;
    return platform::Printable(line);
}

}  // namespace render
