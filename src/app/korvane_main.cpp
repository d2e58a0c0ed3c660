// The player's host entry point: boot the emulated PC with the FM driver
// resident, prepare the console, run the program.
#include <memory>
#include <string>
#include <vector>

#include "control/main_program.h"
#include "platform/console/host_console.h"
#include "platform/console/console.h"
#include "platform/resident_driver/fm_driver.h"
#include "platform/pc.h"

using namespace platform;

int main(int argc, char** argv) {
    BootOptions boot;
    boot.dos.arguments.assign(argv + 1, argv + argc);
    boot.dos.environment = Environment::HostEntries();
    boot.dos.drives = DriveMappings(boot.dos.environment);

    // The driver may not outlive the PC it lives in. Neither is destroyed
    // here: MainProgram never returns, and the runtime's exit runs the
    // driver's shutdown hook before the process ends.
    std::unique_ptr<FmDriver> driver;
    boot.residents.push_back(FmDriverResident(driver, FmDriverOptions::FromHostEnvironment()));

    auto pc = std::make_unique<Pc>(std::move(boot));
    AttachPc(pc.get());
    Console console(*pc, ConsoleOptions::FromHostEnvironment());
    MainProgram();
}
