#pragma once
#include <cstdint>

namespace platform {

// The DOS error codes the services return in AX with carry set.
enum DosError : uint16_t {
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kArenaTrashed = 7,
    kInsufficientMemory = 8,
    kInvalidAccessCode = 12,
    kInvalidDrive = 15,
    kFailOnInt24 = 83,
};

// Critical-error codes handed to int 24h in DI.
enum CriticalError : uint8_t {
    kWriteProtected = 0x00,
    kDriveNotReady = 0x02,
    kWriteFault = 0x0A,
    kReadFault = 0x0B,
    kGeneralFailure = 0x0C,
};

}  // namespace platform
