#include "platform/runtime/runtime.h"
#include "platform/runtime/runtime_hooks.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc.h"

namespace platform {
namespace {

constexpr int kNoBreak = -1;
constexpr int kOutputFailed = -2;  // no signal: the host refused the output
std::atomic<int> g_break_signal{kNoBreak};
static_assert(std::atomic<int>::is_always_lock_free);

// Runs the exit procedures, then the platform's hooks, each once, newest
// first. A break that comes meanwhile waits for the end of the sequence
// (EndRun), and the hooks see it: it cuts the chip's ringing out.
void RunExitSequence() {
    RuntimeState& rt = ThePc().runtime;
    rt.exiting = true;
    for (auto* list : {&rt.exit_procs, &rt.shutdown_hooks}) {
        while (!list->empty()) {
            std::function<void()> proc = std::move(list->back());
            list->pop_back();
            proc();
        }
    }
    std::fflush(nullptr);
}

[[noreturn]] void EndProcess(int code) {
    // The run is over: one a test runs in process after it begins with no break.
    g_break_signal.store(kNoBreak);
    if (const std::function<void(int)> end = ThePc().runtime.process_end) end(code);
    std::_Exit(code);
}

// Ends the run once its exit sequence has run: with `code`, or, when a
// break came before or during the sequence (while the chip rang out after
// the music, say), as the first break asks: exit status 130 for the
// keyboard and SIGINT, 1 for an output the host refused, or the signal
// raised again.
[[noreturn]] void EndRun(int code) {
    const int signal = g_break_signal.load();
    if (signal == kNoBreak) EndProcess(code);
    if (signal == kOutputFailed) EndProcess(1);
    if (signal == 0 || signal == SIGINT) EndProcess(130);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

void WriteStdout(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

}  // namespace

void Intr(uint8_t n, Registers& regs) { ThePc().machine.Intr(n, regs); }

void MsDos(Registers& regs) { Intr(0x21, regs); }

uint8_t Mem(uint16_t segment, uint16_t offset) { return ThePc().machine.memory().Read8(FarPtr{segment, offset}); }

uint16_t MemW(uint16_t segment, uint16_t offset) { return ThePc().machine.memory().Read16(FarPtr{segment, offset}); }

void Move(std::span<const uint8_t> source, FarPtr dest) { ThePc().machine.memory().CopyIn(dest.Linear(), source); }

bool DisableInterrupts() { return ThePc().machine.DisableInterrupts(); }

void RestoreInterrupts(bool were_enabled) { ThePc().machine.RestoreInterrupts(were_enabled); }

uint16_t DSeg() { return ThePc().program.data; }

DataByte::DataByte() : offset_(ReserveData(1)) {}

uint8_t DataByte::Load() const { return ThePc().machine.memory().LoadShared(FarPtr{DSeg(), offset_}.Linear()); }

void DataByte::Store(uint8_t value) const {
    ThePc().machine.memory().StoreShared(FarPtr{DSeg(), offset_}.Linear(), value);
}

uint16_t ParamCount() { return uint16_t(ThePc().dos.parameters().size()); }

PString<255> ParamStr(uint16_t index) {
    const auto& params = ThePc().dos.parameters();
    if (index < 1 || index > params.size()) return {};
    return PString<255>(params[index - 1]);
}

PString<255> GetEnv(const PString<255>& name) { return PString<255>(ThePc().dos.environment().Lookup(name.view())); }

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& day_of_week) {
    Registers r;
    r.set_ah(0x2A);
    MsDos(r);
    year = r.cx;
    month = r.dh();
    day = r.dl();
    day_of_week = r.al();
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
    Registers r;
    r.set_ah(0x2C);
    MsDos(r);
    hour = r.ch();
    minute = r.cl();
    second = r.dh();
    hundredths = r.dl();
}

void AddExitProc(std::function<void()> proc) { ThePc().runtime.exit_procs.push_back(std::move(proc)); }

void AddShutdownHook(std::function<void()> hook) { ThePc().runtime.shutdown_hooks.push_back(std::move(hook)); }

void SetProcessEnd(std::function<void(int code)> end) { ThePc().runtime.process_end = std::move(end); }

void SetRunErrorOutput(std::function<void(const std::string& line)> write) {
    ThePc().runtime.run_error_output = std::move(write);
}

void Halt(int code) {
    RunExitSequence();
    EndRun(code);
}

void RunError(uint16_t code, CallSite place) {
    RunExitSequence();
    std::string file = place.file;
    if (const size_t slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
    const std::string line =
        "Runtime error " + std::to_string(code) + " at " + file + ":" + std::to_string(place.line) + ".\n";
    if (const auto& write = ThePc().runtime.run_error_output) {
        write(line);
    } else {
        WriteStdout(line);
    }
    EndRun(code);
}

void RequestBreak(int signal) {
    int expected = kNoBreak;
    g_break_signal.compare_exchange_strong(expected, signal);
}

void RequestOutputFailureEnd() { RequestBreak(kOutputFailed); }

bool BreakRequested() { return g_break_signal.load() != kNoBreak; }

void CheckBreak() {
    // Left recorded while the exit sequence runs, for its hooks to see and
    // EndRun to act on; one that comes during the sequence waits for it.
    if (g_break_signal.load() == kNoBreak || ThePc().runtime.exiting) return;
    RunExitSequence();
    EndRun(0);
}

}  // namespace platform
