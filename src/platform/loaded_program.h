#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// What the program's executable asks of the loader, in paragraphs: its code,
// its global data, its stack and its heap at most. The host states them for
// the program it runs; the defaults are a small program's.
struct ProgramSizes {
    uint16_t code = 0;        // none: a host program's code runs on the host
    uint16_t data = 0x0100;   // 4 KiB: the runtime's buffers and the globals kept in emulated memory
    uint16_t stack = 0x0400;  // 16384 bytes
    uint16_t heap = 0x1000;   // 65536 bytes
};

// Where the program lies: one DOS block holding its PSP, code, data segment,
// stack and heap, in that order.
struct ProgramImage {
    static constexpr uint16_t kPspParagraphs = 0x10;

    ProgramSizes sizes;
    uint16_t psp = 0, code = 0, data = 0, stack = 0, heap = 0;

    // The whole block, PSP included.
    uint32_t paragraphs() const {
        return uint32_t(kPspParagraphs) + sizes.code + sizes.data + sizes.stack + sizes.heap;
    }
};

// Reserves `bytes` of the program's data segment for a global that lives in
// emulated memory, as the linker lays the program's data out; returns its
// offset. Booting a PC checks that what is reserved fits its data segment.
uint16_t ReserveData(uint16_t bytes);
// The end of what is reserved so far.
uint16_t ReservedDataEnd();

// What the language runtime keeps for one run of the program.
struct RuntimeState {
    uint16_t in_out_res = 0;                            // result of the last file operation, until IOResult reads it
    bool io_checks = true;                              // a failing file operation stops the run
    uint8_t file_mode = 2;                              // access code of Reset: read and write
    uint8_t critical_code = 0;                          // the last code the int 24h handler saw
    std::vector<std::function<void()>> exit_procs;      // the program's, run first
    std::vector<std::function<void()>> shutdown_hooks;  // the platform's (terminal, audio), run after
    bool exiting = false;                               // the exit sequence has begun
    std::function<void(int code)> process_end;          // after both; empty: std::_Exit
    std::function<void(const std::string&)> run_error_output;  // the fatal error's line; empty: standard output
};

}  // namespace platform
