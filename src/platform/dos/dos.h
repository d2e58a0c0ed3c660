#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_clock.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_table.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/memory_arena.h"
#include "platform/machine/machine.h"

namespace platform {

struct DosConfig {
    std::vector<std::string> arguments;    // the host arguments after the program's name
    std::vector<std::string> environment;  // "NAME=value" entries
    std::map<char, std::string> drives;    // drive letter -> host directory, besides C:
    Clock clock = HostLocalTime;
    // The host folders' names as the run has read them: the PCs of one run
    // share them.
    std::shared_ptr<FolderNames> folder_names = std::make_shared<FolderNames>();
};

// The operating system of the emulated PC: int 21h over the memory arena,
// the file table and the host file system, the environment, the command
// line and the clock.
class Dos {
public:
    // DOS's own code and data sit below the arena.
    static constexpr uint16_t kKernelSegment = 0x0070;
    static constexpr uint16_t kFirstMcb = 0x0100;
    static constexpr uint16_t kArenaEnd = 0xA000;
    static constexpr size_t kMaxParameters = 0xFFFF;

    // Throws std::length_error when the command line holds more parameters
    // than a program can count, or one longer than a program opens
    // (SplitCommandLine).
    Dos(Machine& machine, DosConfig config);

    MemoryArena& arena() { return arena_; }
    const Environment& environment() const { return environment_; }
    const std::vector<std::string>& parameters() const { return parameters_; }
    // The DOS name of a host path, as the command line hands it on (a host
    // tool loading a file through DOS names it so).
    std::string NameOf(const std::string& host_path) { return host_.DosName(host_path); }
    DateTime Now() const { return clock_(); }
    // Whether a parameter names the host file at `host_path`, as the program
    // would open it. The PC's own outputs (recordings, logs) never replace
    // such a file: it is what the program was started to read.
    bool ParameterNamesFile(const std::string& host_path) const;

    // The PSP of the running program: the owner of the blocks it allocates.
    uint16_t current_psp() const { return current_psp_; }
    void set_current_psp(uint16_t psp) { current_psp_ = psp; }

    // The int 21h entry point.
    void Service(Registers& regs);

private:
    void Fail(Registers& regs, uint16_t error);
    // Hands a host I/O fault to the critical-error handler (int 24h); the
    // call then fails with error 83.
    void Finish(Registers& regs, const FileOutcome& outcome, bool writing);
    std::string ReadAsciiz(FarPtr at) const;

    Machine& machine_;
    MemoryArena arena_;
    FileTable files_;
    HostFileSystem host_;
    Environment environment_;
    std::vector<std::string> parameters_;
    Clock clock_;
    uint16_t current_psp_ = MemoryArena::kOwnerDos;
};

}  // namespace platform
