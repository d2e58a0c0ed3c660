#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/folder_names.h"

namespace platform {

// Where a DOS file name lands on the host.
struct HostPath {
    uint16_t error = 0;       // a DOS error code; 0 when resolved
    std::string path;         // the host path, or the device's name in upper case
    bool dos_device = false;  // NUL, CON, AUX, PRN, COM1-4, LPT1-3
    uint8_t drive = 2;        // 0 = A:
};

// The longest path DOS takes, as a program binds a file name to it.
inline constexpr size_t kLongestPath = 79;

// The drives of the emulated PC over the host file system. C: is the host
// root and its current directory the host's working directory; further
// drives are host directories named by a setting, with their root as their
// current directory, and a path too long for DOS gives its folder a drive
// of its own (DosName). Both separators divide a name. DOS names are in code
// page 437 and host names in UTF-8, as a long-name system kept them: a
// component that does not match exactly is matched without regard to case,
// and then as the short alias of a host name (short_names.h), the folders'
// names read once a run (`names`).
class HostFileSystem {
public:
    explicit HostFileSystem(std::map<char, std::string> extra_drives = {},
                            std::shared_ptr<FolderNames> names = std::make_shared<FolderNames>());

    HostPath Resolve(std::string_view dos_name) const;

    // A host path (UTF-8, `/` between components) as DOS hands it to a
    // program: each `/` a `\`, an absolute path on drive C:, the host's
    // root, the components in code page 437. A component naming a host
    // entry that cannot reach a program as it stands (a blank, a character
    // DOS refuses or code page 437 lacks, a device's name or a leading dot
    // in the last one) is given as its alias; so is each of the first
    // components with a shorter alias, while the path is longer than DOS
    // takes. A path still too long (folders too many, and too short, to
    // alias away) has the folder its host folders reach given a drive of
    // its own, and goes on from that drive's root: "D:\\SONG.CMF". An
    // alias given names its host entry from then on, whatever the folder
    // holds later. Components that name nothing stand as they are, a
    // character code page 437 lacks as '?'; a name may then still be too
    // long for DOS.
    std::string DosName(std::string_view host_path);

    // The DOS device a last path component names ("NUL" for nul.txt), or empty.
    static std::string DeviceName(std::string_view component);

private:
    // The entry of host folder `dir` that DOS component `name` names,
    // exactly, or else without regard to case, or else by its alias.
    std::string MatchEntry(const std::string& dir, std::string_view name) const;
    // The drive whose root is host folder `dir`: one a setting or an
    // earlier name maps there, else the first of D: to Z: that none takes,
    // mapped now; none when every letter is taken.
    std::optional<char> DriveFor(const std::string& dir);

    std::map<char, std::string> extra_drives_;
    std::shared_ptr<FolderNames> names_;
};

// Whether two host paths name one file: the same file when both exist (by
// device and inode, so links and other spellings count); when neither
// exists yet, the same directory and names DOS would take for one.
bool SameHostFile(const std::string& a, const std::string& b);

// A character DOS refuses in a file or directory name: a control character
// (below 20h), or a wildcard, '*' or '?'.
inline bool DosRefusesInName(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '*' || c == '?'; }

// The drives a host environment maps: KORVANE_DRIVE_<letter>=DIR. A
// setting not understood (no single letter, C:, no such directory) maps
// nothing and gets a line for standard error in `notices`.
std::map<char, std::string> DriveMappings(const std::vector<std::string>& environment,
                                          std::vector<std::string>& notices);

}  // namespace platform
