#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// What the language runtime keeps for one run.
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
