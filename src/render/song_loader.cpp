#include "render/song_loader.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos/dos_errors.h"
#include "platform/dos/file_table.h"
#include "platform/dos/host_paths.h"
#include "platform/resident_driver/cmf_file.h"

namespace render {
namespace {

using platform::FarPtr;
using platform::Registers;

constexpr uint16_t kReadChunk = 0x8000;
// The largest file whose paragraph count fits a 16-bit allocation request.
constexpr uint32_t kLargestFile = 0xFFFF * 16;

std::string DosProblem(const char* what, uint16_t code) {
    switch (code) {
        case platform::kFileNotFound: return std::string(what) + ": file not found";
        case platform::kPathNotFound: return std::string(what) + ": path not found";
        case platform::kAccessDenied: return std::string(what) + ": access denied";
        case platform::kInvalidDrive: return std::string(what) + ": invalid drive";
        default: return std::string(what) + ": DOS error " + std::to_string(code);
    }
}

// One int 21h call; false (and the reason in `problem`) when DOS sets carry.
bool Dos(platform::Pc& pc, Registers& r, const char* what, std::string& problem) {
    pc.machine.Intr(0x21, r);
    if (r.carry) problem = DosProblem(what, r.ax);
    return !r.carry;
}

// Reads the open file into `song.block`, chunk by chunk, never asking for
// more than the block has room for.
void ReadWhole(platform::Pc& pc, uint16_t handle, LoadedSong& song) {
    FarPtr at = song.block;
    uint32_t left = song.size;
    while (left > 0 && song.problem.empty()) {
        Registers r;
        r.set_ah(0x3F);
        r.bx = handle;
        r.cx = uint16_t(std::min<uint32_t>(kReadChunk, left));
        r.ds = at.segment;
        r.dx = at.offset;
        if (!Dos(pc, r, "read error", song.problem)) return;
        if (r.ax != r.cx) {
            song.problem = "read error: the file grew shorter while it loaded";
            return;
        }
        left -= r.ax;
        at = FarPtr{uint16_t(at.segment + r.ax / 16), 0};  // chunks are whole paragraphs
    }
}

// Why DOS would not open a file of this name, in words: it would only say
// "file not found".
std::string NameProblem(const std::string& host_path) {
    const auto refused = std::find_if(host_path.begin(), host_path.end(), platform::DosRefusesInName);
    if (refused == host_path.end()) return {};
    std::string what;
    switch (*refused) {
        case '\t': what = "a tab"; break;
        case '\n': what = "a newline"; break;
        case '*': what = "a '*'"; break;
        case '?': what = "a '?'"; break;
        default: {
            char code[8];
            std::snprintf(code, sizeof code, "%02Xh", unsigned(static_cast<unsigned char>(*refused)));
            what = std::string("the control character ") + code;
        }
    }
    return "open error: DOS does not allow " + what + " in a file name";
}

}  // namespace

LoadedSong LoadSong(platform::Pc& pc, const std::string& host_path) {
    LoadedSong song;
    song.problem = NameProblem(host_path);
    if (!song.problem.empty()) return song;
    // The name goes to DOS in its DOS form, through the program's heap, as a
    // DOS program passes it.
    const FarPtr name{pc.program.heap, 0};
    std::string asciiz = pc.dos.NameOf(host_path);
    asciiz.push_back('\0');
    if (asciiz.size() > 0xFFFF) {
        song.problem = "open error: name too long";
        return song;
    }
    pc.machine.memory().CopyIn(name.Linear(), {reinterpret_cast<const uint8_t*>(asciiz.data()), asciiz.size()});

    Registers r;
    r.ax = 0x3D00;  // open, read only: a read-only song renders too
    r.ds = name.segment;
    r.dx = name.offset;
    if (!Dos(pc, r, "open error", song.problem)) return song;
    const uint16_t handle = r.ax;

    auto close = [&] {
        Registers c;
        c.set_ah(0x3E);
        c.bx = handle;
        pc.machine.Intr(0x21, c);
    };

    r = Registers{};
    r.ax = 0x4400;
    r.bx = handle;
    if (Dos(pc, r, "open error", song.problem) && (r.dx & platform::FileTable::kIsDevice) != 0) {
        song.problem = "open error: a device, not a file";
    }
    if (song.problem.empty()) {
        r = Registers{};
        r.ax = 0x4202;  // seek to the end: the size
        r.bx = handle;
        if (Dos(pc, r, "read error", song.problem)) song.size = (uint32_t(r.dx) << 16) | r.ax;
    }
    if (song.problem.empty()) {
        r = Registers{};
        r.ax = 0x4200;
        r.bx = handle;
        Dos(pc, r, "read error", song.problem);
    }
    if (song.problem.empty()) {
        r = Registers{};
        r.set_ah(0x48);
        r.bx = uint16_t((song.size + 15) / 16);
        if (song.size > kLargestFile || !Dos(pc, r, "memory allocation error", song.problem)) {
            song.problem = "memory allocation error: too large for conventional memory";
        } else {
            song.block = FarPtr{r.ax, 0};
        }
    }
    if (song.problem.empty()) ReadWhole(pc, handle, song);
    close();
    if (!song.problem.empty()) return song;

    const platform::CmfProblem problem = platform::CheckCmfImage(pc.machine.memory(), song.block, song.size);
    if (problem != platform::CmfProblem::kNone) song.problem = platform::CmfProblemText(problem);
    return song;
}

}  // namespace render
