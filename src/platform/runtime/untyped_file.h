#pragma once
#include <cstdint>
#include "platform/runtime/call_site.h"

#include "platform/machine/far_ptr.h"
#include "platform/runtime/pstring.h"

namespace platform {

// An untyped file of the program's language: a name bound to it, a DOS
// handle while it is open, and its record size.
struct UntypedFile {
    PString<79> name;  // the binding keeps the first 79 characters
    uint16_t handle = 0;
    uint16_t record_size = 128;
    bool open = false;
};

// Binds a name; an empty name is standard input.
void Assign(UntypedFile& f, std::string_view name);
template <size_t N>
void Assign(UntypedFile& f, const PString<N>& name) {
    Assign(f, name.view());
}

// Switches the automatic stop on a failing file operation ({$I+} / {$I-}).
void SetIoChecks(bool on);
// The result of the last file operation; reading it clears it.
uint16_t IOResult();

// Each of these does nothing while an earlier failure waits to be read by
// IOResult. A failure stops the run with checks on, else it is kept for
// IOResult. `place` is where the program called.

// Opens the existing file in the file mode (read and write).
void Reset(UntypedFile& f, uint16_t record_size = 128, CallSite place = CallSite::Current());
// Size in records (seeks to the end and back).
int32_t FileSize(UntypedFile& f, CallSite place = CallSite::Current());
// Reads `count` records into emulated memory at `dest`; `result` gets the
// number read.
void BlockRead(UntypedFile& f, FarPtr dest, uint16_t count, uint16_t& result, CallSite place = CallSite::Current());
// Is the open file a character device rather than a disk file?
bool IsDevice(UntypedFile& f, CallSite place = CallSite::Current());
void Close(UntypedFile& f, CallSite place = CallSite::Current());

}  // namespace platform
