#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where a DOS file name lands on the host.
struct HostPath {
    uint16_t error = 0;       // a DOS error code; 0 when resolved
    std::string path;         // the host path, or the device's name in upper case
    bool dos_device = false;  // NUL, CON, AUX, PRN, COM1-4, LPT1-3
    uint8_t drive = 2;        // 0 = A:
};

// The drives of the emulated PC over the host file system. C: is the host
// root and its current directory the host's working directory; further
// drives are host directories named by a setting, with their root as their
// current directory. Both separators divide a name, and a component that
// does not match exactly is matched without regard to case.
class HostFileSystem {
public:
    explicit HostFileSystem(std::map<char, std::string> extra_drives = {});

    HostPath Resolve(std::string_view dos_name) const;

    // The DOS device a last path component names ("NUL" for nul.txt), or empty.
    static std::string DeviceName(std::string_view component);

private:
    std::map<char, std::string> extra_drives_;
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
