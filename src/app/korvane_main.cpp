// The player's host entry point: boot the emulated PC with the FM driver
// resident, prepare the console, run the program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/player_image.h"
#include "app/player_usage.h"
#include "control/main_program.h"
#include "platform/console/console.h"
#include "platform/console/host_console.h"
#include "platform/fmdrv/fmdrv.h"
#include "platform/host_process/standard_descriptors.h"
#include "platform/pc.h"
#include "platform/runtime/runtime_hooks.h"
#include "platform/sound/sound.h"

using namespace platform;

namespace {

// `korvane --help` or `korvane --version`, alone: the text, before anything
// is booted or drawn. A song of either name plays as ./--help.
bool AnswersAnOption(int argc, char** argv, int& exit_code) {
    if (argc != 2) return false;
    const std::string_view option = argv[1];
    std::string text;
    if (option == "--help") {
        text = kPlayerUsage;
    } else if (option == "--version") {
        text = "korvane " KORVANE_VERSION "\n";
    } else {
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "korvane: %s: %s\n", argv[1], std::strerror(errno));
        exit_code = 1;
    } else {
        exit_code = 0;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    OpenMissingStandardDescriptors();
    if (int exit_code; AnswersAnOption(argc, argv, exit_code)) return exit_code;
    BootOptions boot;
    boot.program = kPlayerImage;
    boot.dos.arguments.assign(argv + 1, argv + argc);
    boot.dos.environment = Environment::HostEntries();
    std::vector<std::string> setting_notices;
    boot.dos.drives = DriveMappings(boot.dos.environment, setting_notices);

    FmDriverOptions driver = FmDriverOptions::FromHostEnvironment();
    driver.open_sound_device = OpenSoundDevice;
    // A driver that is not installed names no setting of its own at the end.
    if (!driver.resident) setting_notices.insert(setting_notices.end(), driver.notices.begin(), driver.notices.end());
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
    // Named when the run ends, once the console has given the terminal back.
    AddShutdownHook([lines = std::move(setting_notices)] {
        for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    });
    Console console(*pc, ConsoleOptions::FromHostEnvironment());
    MainProgram();
}
