#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/host_paths.h"
#include "platform/machine/far_ptr.h"
#include "platform/machine/memory.h"

namespace platform {

// The outcome of one file service: a DOS error, or a host I/O fault that
// DOS turns into a critical error (int 24h), or a value.
struct FileOutcome {
    uint16_t error = 0;
    std::optional<uint8_t> critical;  // a CriticalError code
    uint32_t value = 0;
};

// The process's file handles over host file descriptors. Handles 0-4 are the
// standard devices; at most kHandles are open at once.
class FileTable {
public:
    static constexpr int kHandles = 20;
    // Device information word bits (function 4400h).
    static constexpr uint16_t kIsDevice = 0x80;
    static constexpr uint16_t kIsConsoleInput = 0x01;
    static constexpr uint16_t kIsConsoleOutput = 0x02;
    static constexpr uint16_t kIsNul = 0x04;

    FileTable();
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Function 3Dh; access 0 read, 1 write, 2 read and write. A file this
    // user may read but not write (another's file, a read-only mount, or
    // one marked read-only: no write permission bit at all) opens for
    // reading and writing all the same, as on a network drive, and refuses
    // its writes; one marked read-only refuses an open for writing alone.
    FileOutcome Open(const HostPath& where, uint8_t access);
    // Function 3Fh: up to `count` bytes into emulated memory at `dest`.
    FileOutcome Read(uint16_t handle, uint16_t count, Memory& memory, FarPtr dest);
    // Function 40h: `count` bytes from emulated memory at `source`; none
    // cuts the file at its position, as DOS does.
    FileOutcome Write(uint16_t handle, uint16_t count, const Memory& memory, FarPtr source);
    // Function 42h: origin 0 start, 1 current, 2 end; returns the new position.
    FileOutcome Seek(uint16_t handle, uint8_t origin, int32_t offset);
    // Function 3Eh.
    FileOutcome Close(uint16_t handle);
    // Function 4400h.
    FileOutcome DeviceInfo(uint16_t handle) const;

private:
    struct Entry {
        bool used = false;
        int fd = -1;  // -1 for a DOS device with no host side
        bool device = false;
        bool writable = false;  // opened for writing, and the host lets it be written
        uint8_t drive = 2;
        uint16_t device_info = 0;
    };
    Entry* Find(uint16_t handle);
    const Entry* Find(uint16_t handle) const;

    std::array<Entry, kHandles> entries_{};
};

}  // namespace platform
