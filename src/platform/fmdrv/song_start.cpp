/*
 * Starts a CMF song by turning its header fields into four register calls, made in order through
 * the caller's function; only play's reply is kept.
 */
#include "platform/fmdrv/fmdrv.h"

#include "platform/fmdrv/cmf_layout.h"
#include "platform/fmdrv/driver_functions.h"

namespace platform {
namespace {

// A version 1.0 file holds its instrument count in one byte.
uint16_t InstrumentCount(const Memory& memory, FarPtr file) {
    const bool v10 = memory.Read16(file.Linear() + CmfLayout::kVersion) == CmfLayout::kVersion10;
    return v10 ? memory.Read8(file.Linear() + CmfLayout::kInstrumentCount)
               : memory.Read16(file.Linear() + CmfLayout::kInstrumentCount);
}

// The far pointer travels in DX:AX, and AX comes back holding the reply.
uint16_t Call(const FmDriverCall& call, FmFunction function, FarPtr pointer = {}, uint16_t cx = 0) {
    Registers r;
    r.bx = uint16_t(function);
    r.dx = pointer.segment;
    r.ax = pointer.offset;
    r.cx = cx;
    call(r);
    return r.ax;
}

}  // namespace

uint16_t StartCmfSong(const Memory& memory, FarPtr file, const FmDriverCall& call) {
    // A carry out of the offset raises the segment by one: 1234:FFF0 plus 20h gives 1235:0010.
    const auto at = [&](uint32_t field) {
        return FarPtr::FromPacked(file.Packed() + memory.Read16(file.Linear() + field));
    };
    const uint16_t ticks = memory.Read16(file.Linear() + CmfLayout::kTicksPerSecond);
    // A zero rate would divide by zero, so it passes 0 instead.
    const uint16_t divisor = ticks == 0 ? 0 : uint16_t(kTimerClock / ticks);
    Call(call, FmFunction::kReset);
    // The divisor goes in AX, as a pointer's offset half, with DX 0.
    Call(call, FmFunction::kDriverClock, FarPtr{0, divisor});
    Call(call, FmFunction::kInstruments, at(CmfLayout::kInstrumentOffset), InstrumentCount(memory, file));
    return Call(call, FmFunction::kPlay, at(CmfLayout::kMusicOffset));
}

}  // namespace platform
