#include "text/file_and_clock_text.h"

#include "platform/runtime/runtime.h"
#include "platform/runtime/untyped_file.h"

using namespace platform;

// The three parts are located in the whole path before any of them is cut,
// so a cut only drops characters and never shifts them into the next part.
PString<255> PathPart(uint8_t selector, PString<255> path) {
    const size_t n = path.Length();
    size_t k = n;
    while (k > 0 && path.At(k) != '\\' && path.At(k) != ':') --k;
    PString<255> rest = Copy(path, k + 1, n - k);
    const size_t dot = Pos('.', rest);

    switch (selector) {
        case 1: return PString<67>(Copy(path, 1, k));
        case 2: return PString<8>(dot == 0 ? rest : Copy(rest, 1, dot - 1));
        case 3: return PString<4>(dot == 0 ? PString<255>() : Copy(rest, dot, rest.Length() - dot + 1));
        default: return {};
    }
}

PString<255> FileDriveLetter(PString<255> path) {
    const PString<255> directory = PathPart(1, path);
    if (Pos(':', directory) == 2) return PString<255>(UpCase(directory.At(1)));
    return {};
}

PString<255> FileDirectory(PString<255> path) {
    PString<255> directory = PathPart(1, path);
    if (Pos(':', directory) == 2) Delete(directory, 1, 2);
    // The root keeps its backslash; a directory part cut at 67 characters
    // usually ends in none, and then nothing is removed.
    const size_t n = directory.Length();
    if (n > 1 && directory.At(n) == '\\') Delete(directory, n, 1);
    return directory;
}

PString<255> FileBaseName(PString<255> path) { return PathPart(2, path); }

int32_t FileSizeOf(PString<255> path) {
    UntypedFile f;
    Assign(f, path);
    // Only the open may fail quietly: a file that opened and then fails to
    // give its size or to close is a fault worth stopping the run for.
    SetIoChecks(false);
    Reset(f, 1);
    SetIoChecks(true);
    if (IOResult() != 0) return -1;
    const int32_t size = FileSize(f);
    Close(f);
    return size;
}

PString<255> TimeOfDayText() {
    uint16_t h = 0, m = 0, s = 0, hundredths = 0;
    GetTime(h, m, s, hundredths);
    PString<2> hour_text = Str(h);
    PString<2> minute_text = Str(m);
    PString<2> second_text = Str(s);
    if (s < 10) second_text = "0" + second_text;
    if (m < 10) minute_text = "0" + minute_text;

    PString<3> hour_shown;
    PString<5> suffix;
    if (h == 0) {
        hour_shown = "12";
        suffix = " a.m.";
    } else if (h <= 11) {
        hour_shown = hour_text;
        suffix = " a.m.";
    } else if (h == 12) {
        hour_shown = "12";
        suffix = " p.m.";
    } else {
        // The p.m. hours 1 to 9 take two characters, as the hours 10 and 11 do.
        hour_shown = Str(h - 12);
        if (hour_shown.Length() == 1) hour_shown = " " + hour_shown;
        suffix = " p.m.";
    }
    return hour_shown + ":" + minute_text + ":" + second_text + suffix;
}
