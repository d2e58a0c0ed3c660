#include "render/program_load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "music/music_loader.h"
#include "platform/console/host_console.h"
#include "platform/console/text_page.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/host_paths.h"
#include "platform/runtime/runtime_hooks.h"

namespace render {
namespace {

using platform::FarPtr;
using platform::Registers;

// Why DOS would not open the file, in words; where its code covers more
// than one cause, the host's file tells which.
std::string DosProblem(uint16_t code, const std::string& host_path) {
    struct stat st {};
    const bool found = ::stat(host_path.c_str(), &st) == 0;
    const int host_error = found ? 0 : errno;
    switch (code) {
        case platform::kFileNotFound: return "open error: file not found";
        case platform::kPathNotFound:
            return host_error == ELOOP ? "open error: a loop of symbolic links" : "open error: path not found";
        case platform::kTooManyOpenFiles: return "open error: too many open files";
        case platform::kAccessDenied:
            return found && S_ISDIR(st.st_mode) ? "open error: a directory, not a file" : "open error: access denied";
        case platform::kInvalidDrive: return "open error: invalid drive";
        default: return "open error: DOS error " + std::to_string(code);
    }
}

// The run-time error an I/O fault in the middle of the load ends the
// loader's run with, in words.
std::string ReadProblem(int code) {
    switch (code) {
        // A seek to its end refused: a file of the kernel's (/proc) has no size.
        case platform::kInvalidFunction: return "read error: the system gives no size for it";
        case 150 + platform::kDriveNotReady: return "read error: drive not ready";
        case 150 + platform::kReadFault: return "read error: read fault";
        case 150 + platform::kGeneralFailure: return "read error: hardware failure";
        default: return "read error: run-time error " + std::to_string(code);
    }
}

// Why DOS would not open a file of this DOS name, in words: it would only
// say "file not found".
std::string NameProblem(const std::string& dos_name) {
    const auto refused = std::find_if(dos_name.begin(), dos_name.end(), platform::DosRefusesInName);
    if (refused == dos_name.end()) return {};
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

// Opens the file read only, its name handed to DOS in its DOS form (as the
// player's command line hands it on: a name DOS refuses as it stands is
// given as its alias) through the program's heap, as a DOS program hands
// it; the handle, or why not in `problem`.
uint16_t OpenReadOnly(platform::Pc& pc, const std::string& host_path, std::string& problem) {
    const FarPtr name{pc.program.heap, 0};
    std::string asciiz = pc.dos.NameOf(host_path);
    // Still as it stands: a name of no file, or of one in a folder that
    // cannot be read for its aliases.
    problem = NameProblem(asciiz);
    if (!problem.empty()) return 0;
    asciiz.push_back('\0');
    if (asciiz.size() > uint32_t(pc.program.sizes.heap) * 16) {
        problem = "open error: name too long";
        return 0;
    }
    pc.machine.memory().CopyIn(name.Linear(), {reinterpret_cast<const uint8_t*>(asciiz.data()), asciiz.size()});
    Registers r;
    r.ax = 0x3D00;
    r.ds = name.segment;
    r.dx = name.offset;
    pc.machine.Intr(0x21, r);
    if (r.carry) problem = DosProblem(r.ax, host_path);
    return r.ax;
}

// The line the loader wrote on the console: the text page from its top,
// the blanks after the line left out.
std::string ConsoleLine(const platform::Memory& memory) {
    std::string text;
    for (int cell = 0; cell < platform::kTextColumns * platform::kTextRows; ++cell) {
        text += char(memory.Read8(platform::kTextPage.Linear() + uint32_t(cell) * 2));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The song's problem in the loader's line: "Music NAME error: REASON ..."
// gives its reason (the name may hold anything, so the reason is what
// follows its last " error: "); "Memory allocation error ...." a song too
// large; and "Open NAME error ...", after DOS opened it, a file the loader
// does not read: a device.
std::string ProblemIn(const std::string& line) {
    constexpr std::string_view kReasonAfter = " error: ", kEnd = " ...";
    if (line.starts_with("Music ") && line.ends_with(kEnd)) {
        const size_t reason = line.rfind(kReasonAfter) + kReasonAfter.size();
        return line.substr(reason, line.size() - kEnd.size() - reason);
    }
    if (line.starts_with("Memory allocation error"))
        return "memory allocation error: too large for conventional memory";
    return "open error: a device, not a file";
}

}  // namespace

LoadedSong LoadSong(platform::Pc& pc, const std::string& host_path) {
    LoadedSong song;
    platform::UntypedFile file;
    file.handle = OpenReadOnly(pc, host_path, song.problem);
    if (!song.problem.empty()) return song;
    file.record_size = 1;
    file.open = true;

    // The loader's calls reach this PC, and its lines this console, which
    // shows them on the PC's text page and nowhere else. An I/O fault in the
    // middle of the load ends the program's run, and so this song, whose
    // line says why: the runtime's own line stays out of the report.
    struct Attached {
        explicit Attached(platform::Pc& pc) { platform::AttachPc(&pc); }
        ~Attached() { platform::AttachPc(nullptr); }
    } attached(pc);
    struct RunEnded {
        int code;
    };
    platform::SetRunErrorOutput([](const std::string&) {});
    platform::SetProcessEnd([](int code) { throw RunEnded{code}; });
    platform::Console console(pc, {});
    try {
        if (LoadOpenedMusicFile(file, platform::PString<255>(host_path))) {
            song.block = MusicBlock;
        } else {
            song.problem = ProblemIn(ConsoleLine(pc.machine.memory()));
        }
    } catch (const RunEnded& end) {
        song.problem = ReadProblem(end.code);
    }
    return song;
}

}  // namespace render
