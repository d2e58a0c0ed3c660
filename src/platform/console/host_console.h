#pragma once
#include <memory>

#include "platform/console/console_options.h"

namespace platform {

class Pc;

// The console of one PC on the host. Constructing it blanks the text page,
// takes the start-up colours from the cell under the cursor, puts a
// terminal keyboard in raw mode, installs the signal handlers the options
// ask for and makes it the console of the calls above. At every exit of the
// run (and when destroyed) it shows the final page, gives the terminal
// back with the page left visible and writes the page dump. The calls reach
// the console made last on their thread.
class Console {
public:
    Console(Pc& pc, ConsoleOptions options);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
