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

uint16_t CmfInstrumentCount(const Memory& memory, FarPtr start) {
    const bool v10 = Word(memory, start, CmfLayout::kVersion) == CmfLayout::kVersion10;
    return v10 ? memory.Read8(start.Linear() + CmfLayout::kInstrumentCount)
               : Word(memory, start, CmfLayout::kInstrumentCount);
}

CmfProblem CheckCmfImage(const Memory& memory, FarPtr start, uint32_t size) {
    const uint32_t at = start.Linear();
    if (size < sizeof CmfLayout::kSignature) return CmfProblem::kNoSignature;
    for (uint32_t i = 0; i < sizeof CmfLayout::kSignature; ++i) {
        if (memory.Read8(at + i) != uint8_t(CmfLayout::kSignature[i])) return CmfProblem::kNoSignature;
    }
    if (size < CmfLayout::kCheckedHeaderSize) return CmfProblem::kShorterThanHeader;
    const uint32_t instruments = Word(memory, start, CmfLayout::kInstrumentOffset);
    const uint32_t table_end = instruments + uint32_t(CmfInstrumentCount(memory, start)) * CmfLayout::kInstrumentSize;
    if (table_end > size) return CmfProblem::kInstrumentsOutside;
    if (Word(memory, start, CmfLayout::kMusicOffset) >= size) return CmfProblem::kMusicOutside;
    if (Word(memory, start, CmfLayout::kTicksPerSecond) < kMinTicksPerSecond) {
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
