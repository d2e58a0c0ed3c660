#include "platform/resident_driver/cmf_file.h"

#include <algorithm>

namespace platform {
namespace {

uint16_t Word(const Memory& memory, FarPtr start, uint32_t at) { return memory.Read16(start.Linear() + at); }

}  // namespace

const char* CmfProblemText(CmfProblem problem) {
    switch (problem) {
        case CmfProblem::kNoSignature: return "no CTMF signature";
        case CmfProblem::kShorterThanHeader: return "shorter than its header";
        case CmfProblem::kInstrumentsOutside: return "instrument table outside the file";
        case CmfProblem::kMusicOutside: return "music data outside the file";
        case CmfProblem::kTickRateTooLow: return "clock rate under 19 ticks a second";
        case CmfProblem::kNone: break;
    }
    return "";
}

uint16_t CmfClockDivisor(uint16_t ticks_per_second) {
    return ticks_per_second == 0 ? 0 : uint16_t(CmfLayout::kTimerClock / ticks_per_second);
}

uint16_t CmfInstrumentCount(const Memory& memory, FarPtr start) {
    const bool v10 = Word(memory, start, CmfLayout::kVersion) == 0x0100;
    return v10 ? memory.Read8(start.Linear() + CmfLayout::kInstrumentCount)
               : Word(memory, start, CmfLayout::kInstrumentCount);
}

CmfProblem CheckCmfImage(const Memory& memory, FarPtr start, uint32_t size) {
    const uint32_t at = start.Linear();
    if (size < 4 || memory.Read8(at) != 'C' || memory.Read8(at + 1) != 'T' || memory.Read8(at + 2) != 'M' ||
        memory.Read8(at + 3) != 'F') {
        return CmfProblem::kNoSignature;
    }
    if (size < CmfLayout::kHeaderSize) return CmfProblem::kShorterThanHeader;
    const uint32_t instruments = Word(memory, start, CmfLayout::kInstrumentOffset);
    const uint32_t table_end = instruments + uint32_t(CmfInstrumentCount(memory, start)) * CmfLayout::kInstrumentSize;
    if (table_end > size) return CmfProblem::kInstrumentsOutside;
    if (Word(memory, start, CmfLayout::kMusicOffset) >= size) return CmfProblem::kMusicOutside;
    if (Word(memory, start, CmfLayout::kTicksPerSecond) < CmfLayout::kMinTicksPerSecond) {
        return CmfProblem::kTickRateTooLow;
    }
    return CmfProblem::kNone;
}

std::string CmfHeaderText(const Memory& memory, FarPtr start, uint32_t size, uint32_t field) {
    const uint32_t offset = Word(memory, start, field);
    const uint32_t limit = std::min<uint32_t>(size, Word(memory, start, CmfLayout::kInstrumentOffset));
    std::string text;
    if (offset == 0 || offset >= limit) return text;
    for (uint32_t i = offset; i < limit; ++i) {
        const uint8_t c = memory.Read8(start.Linear() + i);
        if (c == 0) break;
        text += char(c);
    }
    return text;
}

}  // namespace platform
