#pragma once
#include <string>
#include <vector>

#include "render/render_options.h"

namespace render {

// Where each song's file goes: NAME.wav (or the format's extension) beside
// the song, or under `out_dir`. A song whose file would replace any song
// named (itself or another), or the file of a song before it in the list,
// gets no path but a reason instead.
struct OutputPath {
    std::string path;
    std::string problem;
};

std::vector<OutputPath> PlanOutputPaths(const std::vector<std::string>& songs, const std::string& out_dir,
                                        FileFormat format);

}  // namespace render
