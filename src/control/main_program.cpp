#include "control/main_program.h"

#include "control/key_control_loop.h"
#include "fmdriver/fm_driver_interface.h"
#include "music/music_loader.h"
#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "screen/info_screen_image.h"
#include "screen/screen_fields.h"
#include "text/file_and_clock_text.h"

using namespace platform;

namespace {

const PString<9> DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Set once the driver has its former status address back.
bool DriverReleased = false;

void ReadToday() { GetDate(Today.year, Today.month, Today.day, Today.day_of_week); }

void WriteFarewell() {
    Write("Hope the rest of your ");
    Write(DayNames[Today.day_of_week]);
    WriteLine(" is Good");
}

void StopMusicIfPlaying() {
    if (MusicStatus.Load() != 0) FmStopMusic();
}

void ReleaseDriver() {
    FmRestoreStatusAddress();
    DriverReleased = true;
}

// Any end of the run before the driver is released (a fatal error while a
// file loads, a break) must not leave the driver playing from this
// program's memory or writing its status byte.
void ReleaseDriverAtExit() {
    if (DriverReleased) return;
    StopMusicIfPlaying();
    ReleaseDriver();
}

}  // namespace

void MainProgram() {
    // Driver check.
    if (FindFmDriver() == 0) {
        WriteLine("FM Driver initialisation error.");
        ReadToday();
        WriteFarewell();
        Halt(0);
    }
    AddExitProc(ReleaseDriverAtExit);

    // Paint.
    ClrScr();
    Move(InfoScreenImage, FarPtr{0xB800, 0x0000});

    // Play.
    // The count is a word, as is the parameter's number: i never passes N,
    // so the loop ends at the 65,535th parameter too.
    const uint16_t N = ParamCount();
    for (uint16_t i = 0; i < N;) PlayFile(ParamStr(++i));

    // Choose the shown file.
    ShownFileName = N > 0 ? ParamStr(N) : PString<255>();

    // Fields.
    ReadToday();
    WriteScreenFields();

    // Name test.
    if (FileBaseName(ShownFileName).Empty()) {
        ClrScr();
        WriteLine("You didn't Specify A File Name");
        // Music an earlier parameter started would play on with no one to stop it.
        StopMusicIfPlaying();
        ReleaseDriver();
        WriteFarewell();
        Halt(0);
    }

    KeyControlLoop();
    WriteEndTime();
    ReleaseDriver();
    WriteFarewell();
    TextColor(15);
    TextBackground(0);
    Halt(0);
}
