#include "platform/pc.h"
#include "platform/runtime/runtime_hooks.h"

#include <stdexcept>

#include "platform/runtime/runtime.h"

namespace platform {
namespace {
thread_local Pc* g_current = nullptr;
}

Pc::Pc(BootOptions options) : dos(machine, std::move(options.dos)) {
    for (InstallResident& install : options.residents) {
        if (std::unique_ptr<ResidentProgram> resident = install(*this)) residents_.push_back(std::move(resident));
    }

    // Load the program: one block, owned by its own PSP.
    program.sizes = options.program;
    if (program.paragraphs() > 0xFFFF) throw std::length_error("the program is larger than a DOS block can be");
    const MemoryArena::Result block = dos.arena().AllocateForProgram(uint16_t(program.paragraphs()));
    if (block.error != 0) throw std::length_error("the program does not fit in conventional memory");
    program.psp = block.segment;
    program.code = uint16_t(program.psp + ProgramImage::kPspParagraphs);
    program.data = uint16_t(program.code + program.sizes.code);
    program.stack = uint16_t(program.data + program.sizes.data);
    program.heap = uint16_t(program.stack + program.sizes.stack);
    machine.memory().Write16(FarPtr{program.psp, 0}.Linear(), 0x20CD);  // INT 20h, as every PSP begins
    dos.set_current_psp(program.psp);

    StartRuntime(*this);
}

// The residents go first, newest first, while the machine they use is whole.
bool Pc::Lingering() const {
    for (const auto& r : residents_) {
        if (r->Lingering()) return true;
    }
    return false;
}

void Pc::CutLinger() {
    for (const auto& r : residents_) r->CutLinger();
}

Pc::~Pc() {
    while (!residents_.empty()) residents_.pop_back();
}

Pc& ThePc() { return *g_current; }

void AttachPc(Pc* pc) { g_current = pc; }

}  // namespace platform
