#include "platform/machine/machine.h"

namespace platform {

Machine::Machine() {
    memory_.set_wake_line(&wake_line_);
    // Every vector starts on an IRET stub in ROM.
    const FarPtr iret{kRomSegment, kIretOffset};
    memory_.Write8(iret.Linear(), 0xCF);
    for (int n = 0; n < 256; ++n) SetVector(uint8_t(n), iret);
}

FarPtr Machine::GetVector(uint8_t n) const {
    const uint32_t at = uint32_t(n) * 4;
    return FarPtr{memory_.Read16(at + 2), memory_.Read16(at)};
}

void Machine::SetVector(uint8_t n, FarPtr target) {
    const uint32_t at = uint32_t(n) * 4;
    memory_.Write16(at, target.offset);
    memory_.Write16(at + 2, target.segment);
}

void Machine::RegisterHandler(FarPtr code, Handler handler) { handlers_[code.Linear()] = std::move(handler); }

FarPtr Machine::AddRomHandler(Handler handler) {
    const FarPtr code{kRomSegment, next_rom_offset_};
    next_rom_offset_ = uint16_t(next_rom_offset_ + 16);
    memory_.Write8(code.Linear(), 0xCF);
    RegisterHandler(code, std::move(handler));
    return code;
}

void Machine::Intr(uint8_t n, Registers& regs) {
    const Registers in = regs;
    const auto it = handlers_.find(GetVector(n).Linear());
    if (it != handlers_.end()) {
        // A copy, so a handler that re-registers itself stays valid while it runs.
        Handler handler = it->second;
        handler(regs);
    }
    for (const Tracer& t : tracers_) t(n, in, regs);
}

bool Machine::DisableInterrupts() {
    if (!interrupts_enabled_.load()) return false;
    interrupt_line_.lock();
    interrupts_enabled_.store(false);
    return true;
}

void Machine::RestoreInterrupts(bool were_enabled) {
    if (!were_enabled || interrupts_enabled_.load()) return;
    interrupts_enabled_.store(true);
    interrupt_line_.unlock();
}

}  // namespace platform
