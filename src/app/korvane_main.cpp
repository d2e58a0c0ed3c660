// The player's host entry point: boot the emulated PC with the FM driver
// resident, prepare the console, run the program.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/player_image.h"
#include "control/main_program.h"
#include "platform/console/console.h"
#include "platform/console/host_console.h"
#include "platform/host_process/standard_descriptors.h"
#include "platform/pc.h"
#include "platform/resident_driver/fm_driver.h"
#include "platform/resident_driver/sound_device.h"

using namespace platform;

int main(int argc, char** argv) {
    OpenMissingStandardDescriptors();
    BootOptions boot;
    boot.program = kPlayerImage;
    boot.dos.arguments.assign(argv + 1, argv + argc);
    boot.dos.environment = Environment::HostEntries();
    boot.dos.drives = DriveMappings(boot.dos.environment);

    FmDriverOptions driver = FmDriverOptions::FromHostEnvironment();
    driver.open_sound_device = OpenSoundDevice;
    boot.residents.push_back(FmDriverResident(std::move(driver)));

    // MainProgram never returns: the runtime's exit runs the driver's and the
    // console's shutdown hooks before the process ends.
    std::unique_ptr<Pc> pc;
    try {
        pc = std::make_unique<Pc>(std::move(boot));
    } catch (const std::length_error& refused) {
        std::fprintf(stderr, "korvane: cannot start: %s.\n", refused.what());
        return 2;
    }
    AttachPc(pc.get());
    Console console(*pc, ConsoleOptions::FromHostEnvironment());
    MainProgram();
}
