#include "platform/dos/dos.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dos/command_line.h"
#include "platform/dos/dos_errors.h"

namespace platform {

Dos::Dos(Machine& machine, DosConfig config)
    : machine_(machine),
      arena_(machine.memory(), kFirstMcb, kArenaEnd),
      host_(std::move(config.drives), std::move(config.folder_names)),
      environment_(config.environment),
      parameters_(SplitCommandLine(config.arguments, host_)),
      clock_(std::move(config.clock)) {
    // A program counts its parameters in a word: any more would be
    // counted short, and a wrong file taken for the last one.
    if (parameters_.size() > kMaxParameters) {
        throw std::length_error("the command line holds " + std::to_string(parameters_.size()) +
                                " parameters, more than the " + std::to_string(kMaxParameters) +
                                " a DOS program can count");
    }
    const FarPtr entry{kKernelSegment, 0x0010};
    machine_.RegisterHandler(entry, [this](Registers& r) { Service(r); });
    machine_.memory().Write8(entry.Linear(), 0xCF);
    machine_.SetVector(0x21, entry);
}

bool Dos::ParameterNamesFile(const std::string& host_path) const {
    return std::any_of(parameters_.begin(), parameters_.end(), [&](const std::string& parameter) {
        const HostPath file = host_.Resolve(parameter);
        return file.error == 0 && !file.dos_device && SameHostFile(file.path, host_path);
    });
}

void Dos::Fail(Registers& regs, uint16_t error) {
    regs.ax = error;
    regs.carry = true;
}

void Dos::Finish(Registers& regs, const FileOutcome& outcome, bool writing) {
    if (outcome.critical) {
        Registers fault;
        fault.set_ah(writing ? 0x01 : 0x00);  // a disk error, reading or writing
        fault.set_al(2);                      // drive C:
        fault.di = *outcome.critical;
        machine_.Intr(0x24, fault);
        // Whatever the handler answers, a host fault cannot be retried or
        // ignored here: the call fails.
        Fail(regs, kFailOnInt24);
        return;
    }
    if (outcome.error != 0) {
        Fail(regs, outcome.error);
        return;
    }
    regs.carry = false;
}

std::string Dos::ReadAsciiz(FarPtr at) const {
    std::string s;
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        const uint8_t c = machine_.memory().Read8(FarPtr{at.segment, uint16_t(at.offset + i)});
        if (c == 0) break;
        s += char(c);
    }
    return s;
}

void Dos::Service(Registers& r) {
    Memory& mem = machine_.memory();
    switch (r.ah()) {
        case 0x25:  // set interrupt vector AL to DS:DX
            machine_.SetVector(r.al(), FarPtr{r.ds, r.dx});
            break;
        case 0x2A: {  // get date
            const DateTime d = clock_();
            r.cx = d.year;
            r.set_dh(d.month);
            r.set_dl(d.day);
            r.set_al(d.day_of_week);
            break;
        }
        case 0x2C: {  // get time
            const DateTime d = clock_();
            r.set_ch(d.hour);
            r.set_cl(d.minute);
            r.set_dh(d.second);
            r.set_dl(d.hundredths);
            break;
        }
        case 0x30:  // version: 5.0
            r.ax = 0x0005;
            break;
        case 0x35: {  // get interrupt vector AL into ES:BX
            const FarPtr v = machine_.GetVector(r.al());
            r.es = v.segment;
            r.bx = v.offset;
            break;
        }
        case 0x3D: {  // open DS:DX with access AL
            const FileOutcome out = files_.Open(host_.Resolve(ReadAsciiz(FarPtr{r.ds, r.dx})), r.al() & 0x07);
            Finish(r, out, false);
            if (!r.carry) r.ax = uint16_t(out.value);
            break;
        }
        case 0x3E:  // close BX
            Finish(r, files_.Close(r.bx), true);
            break;
        case 0x3F: {  // read CX bytes from BX to DS:DX
            const FileOutcome out = files_.Read(r.bx, r.cx, mem, FarPtr{r.ds, r.dx});
            Finish(r, out, false);
            if (!r.carry) r.ax = uint16_t(out.value);
            break;
        }
        case 0x40: {  // write CX bytes from DS:DX to BX
            const FileOutcome out = files_.Write(r.bx, r.cx, mem, FarPtr{r.ds, r.dx});
            Finish(r, out, true);
            if (!r.carry) r.ax = uint16_t(out.value);
            break;
        }
        case 0x42: {  // seek BX by CX:DX from origin AL; DX:AX = new position
            const int32_t offset = int32_t((uint32_t(r.cx) << 16) | r.dx);
            const FileOutcome out = files_.Seek(r.bx, r.al(), offset);
            Finish(r, out, false);
            if (!r.carry) {
                r.dx = uint16_t(out.value >> 16);
                r.ax = uint16_t(out.value);
            }
            break;
        }
        case 0x44: {  // IOCTL: only 00h, get device information, into DX
            if (r.al() != 0x00) {
                Fail(r, kInvalidFunction);
                break;
            }
            const FileOutcome out = files_.DeviceInfo(r.bx);
            Finish(r, out, false);
            if (!r.carry) r.dx = uint16_t(out.value);
            break;
        }
        case 0x48: {  // allocate BX paragraphs; AX = segment, or BX = largest free
            const MemoryArena::Result res = arena_.Allocate(r.bx, current_psp_);
            if (res.error != 0) {
                Fail(r, res.error);
                r.bx = res.largest;
            } else {
                r.carry = false;
                r.ax = res.segment;
            }
            break;
        }
        default: Fail(r, kInvalidFunction); break;
    }
}

}  // namespace platform
