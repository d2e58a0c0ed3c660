#include "platform/runtime/untyped_file.h"
#include "platform/runtime/runtime_hooks.h"

#include "platform/dos/dos_errors.h"
#include "platform/dos/file_table.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"

namespace platform {
namespace {

// The ASCIIZ name handed to DOS lives in the program's data segment.
const uint16_t kNameBuffer = ReserveData(80);

// Records a failure, or stops the run when checks are on.
void Fail(uint16_t dos_error, CallSite place) {
    RuntimeState& rt = ThePc().runtime;
    const uint16_t code = dos_error == kFailOnInt24 ? uint16_t(150 + rt.critical_code) : dos_error;
    if (rt.io_checks) RunError(code, place);
    rt.in_out_res = code;
}

bool Pending() { return ThePc().runtime.in_out_res != 0; }

// One DOS call for file f; false (after Fail) when it set carry.
bool FileCall(Registers& r, CallSite place) {
    CheckBreak();
    MsDos(r);
    if (r.carry) Fail(r.ax, place);
    return !r.carry;
}

bool Seek(UntypedFile& f, uint8_t origin, uint32_t offset, uint32_t& position, CallSite place) {
    Registers r;
    r.ax = uint16_t(0x4200 | origin);
    r.bx = f.handle;
    r.cx = uint16_t(offset >> 16);
    r.dx = uint16_t(offset);
    if (!FileCall(r, place)) return false;
    position = (uint32_t(r.dx) << 16) | r.ax;
    return true;
}

}  // namespace

void Assign(UntypedFile& f, std::string_view name) {
    f = UntypedFile{};
    f.name = name;
}

void SetIoChecks(bool on) { ThePc().runtime.io_checks = on; }

uint16_t IOResult() {
    RuntimeState& rt = ThePc().runtime;
    const uint16_t code = rt.in_out_res;
    rt.in_out_res = 0;
    return code;
}

void Reset(UntypedFile& f, uint16_t record_size, CallSite place) {
    if (Pending()) return;
    f.record_size = record_size == 0 ? 1 : record_size;
    if (f.name.Empty()) {
        f.handle = 0;
        f.open = true;
        return;
    }
    Pc& pc = ThePc();
    Memory& mem = pc.machine.memory();
    const std::string_view name = f.name.view();
    for (size_t i = 0; i < name.size(); ++i) mem.Write8(FarPtr{DSeg(), uint16_t(kNameBuffer + i)}, uint8_t(name[i]));
    mem.Write8(FarPtr{DSeg(), uint16_t(kNameBuffer + name.size())}, 0);
    Registers r;
    r.ax = uint16_t(0x3D00 | pc.runtime.file_mode);
    r.ds = DSeg();
    r.dx = kNameBuffer;
    if (!FileCall(r, place)) return;
    f.handle = r.ax;
    f.open = true;
}

int32_t FileSize(UntypedFile& f, CallSite place) {
    if (Pending()) return 0;
    uint32_t here = 0, end = 0, back = 0;
    if (!Seek(f, 1, 0, here, place) || !Seek(f, 2, 0, end, place) || !Seek(f, 0, here, back, place)) return 0;
    return int32_t(end / f.record_size);
}

void BlockRead(UntypedFile& f, FarPtr dest, uint16_t count, uint16_t& result, CallSite place) {
    result = 0;
    if (Pending()) return;
    Registers r;
    r.set_ah(0x3F);
    r.bx = f.handle;
    r.cx = uint16_t(uint32_t(count) * f.record_size);
    r.ds = dest.segment;
    r.dx = dest.offset;
    if (!FileCall(r, place)) return;
    result = uint16_t(r.ax / f.record_size);
}

bool IsDevice(UntypedFile& f, CallSite place) {
    if (Pending()) return false;
    Registers r;
    r.ax = 0x4400;
    r.bx = f.handle;
    if (!FileCall(r, place)) return false;
    return (r.dx & FileTable::kIsDevice) != 0;
}

void Close(UntypedFile& f, CallSite place) {
    if (Pending()) return;
    // The standard handles stay open.
    if (f.handle > 4) {
        Registers r;
        r.set_ah(0x3E);
        r.bx = f.handle;
        if (!FileCall(r, place)) return;
    }
    f.open = false;
}

}  // namespace platform
