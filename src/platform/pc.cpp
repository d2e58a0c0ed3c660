#include "platform/pc.h"

#include <cstdlib>
#include <stdexcept>

namespace platform {
namespace {

thread_local Pc* g_current = nullptr;

// Offsets below this stay free, as the first bytes of a data segment do.
constexpr uint16_t kFirstDataOffset = 0x0010;
uint16_t g_next_data_offset = kFirstDataOffset;

}  // namespace

uint16_t ReserveData(uint16_t bytes) {
    const uint16_t at = g_next_data_offset;
    if (bytes > 0xFFFF - at) std::abort();  // past the end of any segment
    g_next_data_offset = uint16_t(at + bytes);
    return at;
}

uint16_t ReservedDataEnd() { return g_next_data_offset; }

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
    StartProgram();
}

// The program's start-up code: its globals must fit its data segment, and
// its runtime takes over the critical-error interrupt, so a hardware fault
// fails the DOS call (the runtime reports 150 + the fault's code) rather
// than asking the user to abort or retry.
void Pc::StartProgram() {
    if (ReservedDataEnd() > uint32_t(program.sizes.data) * 16) {
        throw std::length_error("the program's globals do not fit in its data segment");
    }
    const FarPtr handler = machine.AddRomHandler([this](Registers& r) {
        runtime.critical_code = uint8_t(r.di);
        r.set_al(3);  // fail the call
    });
    Registers r;
    r.ax = 0x2524;
    r.ds = handler.segment;
    r.dx = handler.offset;
    machine.Intr(0x21, r);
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
