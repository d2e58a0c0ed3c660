#pragma once
#include <string_view>

// What `korvane --help` prints: how to name songs, the keys, the settings
// of the emulated PC, and where the rest is told.
inline constexpr std::string_view kPlayerUsage = R"(Usage: korvane SONG.CMF [MORE.CMF...]

Plays Creative Music File (CMF) FM songs through an emulated OPL2 chip, with a
colour information screen drawn on the terminal. Every song named is loaded
and started in turn; the last one that loads plays. To hear several one after
another, as under DOS (Escape goes on, Ctrl+C ends the list):
  for f in *.cmf; do korvane "$f" || break; done

Name songs as any file. A name a DOS program could not take as it stands (a
blank in it, a device's name such as con.cmf, a leading dot, a character code
page 437 lacks, a path longer than 79 characters) reaches it as its short
alias, as MYSONG~1.CMF for "my song.cmf", and the screen shows that alias. A
song you may read but not write (marked read-only, another user's, on a
read-only mount) plays. To play a file named --help, name it ./--help.

Keys while the music plays:
  P         pause
  C         continue
  Escape    stop and end (again: cut the last notes ringing out)
  Ctrl+C    break off

The program reads BLASTER and SOUND, as it did under DOS. The emulated PC is
set up by:
  KORVANE_DRIVE_<letter>=DIR    drive <letter>: on a host directory
  KORVANE_FMDRV=none|XX         no FM driver, or its vector (80-BF in hex)
  KORVANE_OPL=ym3812|nuked|dosbox  the chip core
  KORVANE_AUDIO=none|wav:PATH   no sound device, or a WAV recording instead
  KORVANE_SPEED=N               the driver's clock N times faster (1-1000)
  KORVANE_OPL_LOG=PATH          a line for each chip register write
  KORVANE_FMDRV_LOG=PATH        a line for each driver call
  KORVANE_PAGE_DUMP=PATH        the text page's 4000 bytes at the end of the run
  NO_COLOR, COLORTERM, TERM     how the page is drawn
  LC_ALL, LC_CTYPE, LANG        the locale, whose character set it is sent in

The exit status is 0 whatever was played, as under DOS (130 after Ctrl+C); to
check songs in a script, render them with korvane-render (1 when any failed).

korvane --version prints the version. More in man korvane (before it is
installed: man -l man/korvane.1).
)";
