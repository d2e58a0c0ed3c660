#pragma once

// The main program: the driver check, the information screen, the songs
// named on the command line, the wait under keyboard control and the
// farewell. Ends the run with exit code 0.
[[noreturn]] void MainProgram();
