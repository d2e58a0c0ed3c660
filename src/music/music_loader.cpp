#include "music/music_loader.h"

#include <algorithm>

#include "fmdriver/fm_driver_interface.h"
#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/untyped_file.h"

using namespace platform;

namespace {

// The words of the header that the starter uses, at their byte offsets.
constexpr uint16_t InstrumentOffset = 6;
constexpr uint16_t MusicOffset = 8;
constexpr uint16_t TicksPerSecond = 12;
constexpr uint16_t InstrumentCount = 36;
// The format's version: 0100h for 1.0, 0101h for 1.1.
constexpr uint16_t VersionWord = 4;
// The header ends with the instrument count; each instrument takes 16 bytes.
constexpr uint32_t HeaderSize = 38;
constexpr uint32_t InstrumentSize = 16;

constexpr uint32_t TimerClock = 1193180;
// Below this the timer divisor TimerClock div TicksPerSecond needs more than 16 bits.
constexpr uint16_t LowestTicksPerSecond = 19;
constexpr uint16_t ReadSize = 32768;
// The largest file whose paragraph count fits the 16-bit request.
constexpr uint32_t LargestLoadableFile = 0xFFFF * 16;

// "Open " + name + " error ...", written in pieces so that a long name is not
// cut to a string's 255 characters.
void WriteOpenError(const PString<255>& name) {
    Write("Open ");
    Write(name);
    WriteLine(" error ...");
}

// A version 1.0 file holds its instrument count in one byte.
uint16_t InstrumentsIn(uint16_t S) {
    return MemW(S, VersionWord) == 0x0100 ? Mem(S, InstrumentCount) : MemW(S, InstrumentCount);
}

// Why the file of Size bytes just loaded into MusicBlock cannot be handed to
// the driver, which reads whatever the header points at; empty when it can.
PString<255> MusicFileProblem(uint32_t Size) {
    const uint16_t S = MusicBlock.segment;
    if (Size < 4 || Mem(S, 0) != 'C' || Mem(S, 1) != 'T' || Mem(S, 2) != 'M' || Mem(S, 3) != 'F') {
        return "no CTMF signature";
    }
    if (Size < HeaderSize) return "shorter than its header";
    if (MemW(S, InstrumentOffset) + InstrumentsIn(S) * InstrumentSize > Size)
        return "instrument table outside the file";
    if (MemW(S, MusicOffset) >= Size) return "music data outside the file";
    if (MemW(S, TicksPerSecond) < LowestTicksPerSecond) return "clock rate under 19 ticks a second";
    return {};
}

}  // namespace

void PlayFile(PString<255> name) {
    if (LoadMusicFile(name)) StartMusic();
}

bool LoadMusicFile(PString<255> name) {
    UntypedFile MusicFile;
    Assign(MusicFile, name);
    SetIoChecks(false);
    Reset(MusicFile, 1);
    SetIoChecks(true);
    if (IOResult() != 0) {
        WriteOpenError(name);
        return false;
    }
    return LoadOpenedMusicFile(MusicFile, name);
}

bool LoadOpenedMusicFile(UntypedFile& MusicFile, const PString<255>& name) {
    // A character device says nothing true about its size: its reads could
    // bring more bytes than the block holds.
    if (IsDevice(MusicFile)) {
        Close(MusicFile);
        WriteOpenError(name);
        return false;
    }
    const uint32_t Size = uint32_t(FileSize(MusicFile));
    uint16_t Count = uint16_t((Size + 15) / 16);
    const uint32_t BlockBytes = uint32_t(Count) * 16;
    if (Size > LargestLoadableFile || !AllocateParagraphs(Count)) {
        WriteLine("Memory allocation error ....");
        Close(MusicFile);
        return false;
    }
    const FarPtr FormerBlock = MusicBlock;
    MusicBlock = FarPtr{Count, 0x0000};
    FarPtr Destination = MusicBlock;

    // Reads land at S:0000h, S:8000h, (S+1000h):0000h ..., each asking for at
    // most the room left in the block, so a file that grows while it loads
    // never spills past it.
    uint32_t Room = BlockBytes;
    uint16_t Got = 0;
    for (;;) {
        BlockRead(MusicFile, Destination, uint16_t(std::min<uint32_t>(ReadSize, Room)), Got);
        if (Got != ReadSize) break;
        Room -= ReadSize;
        Destination = Destination.offset == 0x0000 ? FarPtr{Destination.segment, 0x8000}
                                                   : FarPtr{uint16_t(Destination.segment + 0x1000), 0x0000};
    }
    Close(MusicFile);

    // A file whose header does not describe data inside it is refused; the
    // block stays taken, as every block does.
    const PString<255> Problem = MusicFileProblem(Size);
    if (!Problem.Empty()) {
        MusicBlock = FormerBlock;
        Write("Music ");
        Write(name);
        Write(" error: ");
        Write(Problem);
        WriteLine(" ...");
        return false;
    }
    return true;
}

void StartMusic() {
    const uint16_t S = MusicBlock.segment;
    const uint16_t Instruments = InstrumentsIn(S);
    const uint32_t InstrumentPointer = MusicBlock.Packed() + MemW(S, InstrumentOffset);
    const uint32_t MusicPointer = MusicBlock.Packed() + MemW(S, MusicOffset);
    FmResetDriver();
    FmSetDriverClock(uint16_t(TimerClock / MemW(S, TicksPerSecond)));
    FmSetInstruments(FarPtr::FromPacked(InstrumentPointer), Instruments);
    FmPlayMusic(FarPtr::FromPacked(MusicPointer));
}

bool AllocateParagraphs(uint16_t& count) {
    Registers r;
    r.set_ah(0x48);
    r.bx = count;
    MsDos(r);
    if (r.carry) return false;
    count = r.ax;
    return true;
}
