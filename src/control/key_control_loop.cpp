#include "control/key_control_loop.h"

#include <cstdint>

#include "fmdriver/fm_driver_interface.h"
#include "platform/console/console.h"

using namespace platform;

void KeyControlLoop() {
    do {
        if (KeyPressed()) {
            uint16_t KeyCode = uint8_t(ReadKey());
            // An extended key: 0, then its scan code.
            if (KeyCode == 0 && KeyPressed()) KeyCode = uint16_t(256 + uint8_t(ReadKey()));
            switch (KeyCode) {
                case 27:
                    TextColor(15);
                    TextBackground(0);
                    WriteLine("You have Pressed Escape");
                    FmStopMusic();
                    break;
                case 'P':
                case 'p': FmPauseMusic(); break;
                case 'C':
                case 'c': FmResumeMusic(); break;
                default: break;
            }
        }
        // The driver writes the byte at any moment: a fresh read each pass.
    } while (MusicStatus.Load() != 0);
}
