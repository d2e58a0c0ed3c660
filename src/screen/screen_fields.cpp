#include "screen/screen_fields.h"

#include "platform/runtime/runtime.h"
#include "platform/screenkit/write_plain_at.h"
#include "text/file_and_clock_text.h"

using namespace platform;

namespace {

// The texts of the fields. A maximum below 255 cuts every value assigned.
PString<255> BaseNameText;
PString<255> SizeText;
PString<255> DriveText;
PString<12> DirectoryText;  // ends against the box edge in column 26
PString<255> DateText;
PString<4> PortText;
PString<7> IrqText;
PString<10> DmaText;
PString<255> SoundPathText;

// The two texts a shown drive and directory are compared with: what the
// program's own path on its home drive and its bare name give.
PString<255> HomeDrive() { return FileDriveLetter("C:\\TP\\SBP\\KORVANE.EXE"); }
PString<79> BareNameDirectory() { return FileDirectory("KORVANE.EXE"); }

}  // namespace

PString<255> LongToText(int32_t value) {
    const PString<11> text = Str(value);
    return text;
}

void WriteScreenFields() {
    BaseNameText = FileBaseName(ShownFileName);
    WritePlainAt(10, 5, BaseNameText);

    SizeText = LongToText(FileSizeOf(ShownFileName));
    WritePlainAt(10, 6, SizeText);

    DriveText = FileDriveLetter(ShownFileName);
    if (DriveText == HomeDrive()) DriveText = "Current";
    if (DriveText.Empty()) DriveText = "Current";
    WritePlainAt(11, 7, DriveText);

    DirectoryText = FileDirectory(ShownFileName);
    if (DirectoryText == BareNameDirectory()) DirectoryText = "Current";
    WritePlainAt(15, 8, DirectoryText);

    DateText = LongToText(Today.month) + "/" + LongToText(Today.day) + "/" + LongToText(Today.year);
    WritePlainAt(20, 16, DateText);

    WritePlainAt(20, 18, TimeOfDayText());

    SoundPathText = GetEnv("sound");

    // BLASTER is read by position, as in "A220 I5 D1 T3": the port is
    // characters 2 to 4, the interrupt character 7, the channel character 10.
    const PString<255> blaster = GetEnv("blaster");
    PortText = blaster;
    IrqText = blaster;
    DmaText = blaster;

    Delete(PortText, 1, 1);
    WritePlainAt(54, 5, PortText);
    Delete(IrqText, 1, 6);
    WritePlainAt(48, 6, IrqText);
    Delete(DmaText, 1, 9);
    WritePlainAt(62, 7, DmaText);

    // The only value that can pass its box edge: it runs on over the shade
    // and into the next row.
    WritePlainAt(55, 8, SoundPathText);
}

void WriteEndTime() { WritePlainAt(17, 17, TimeOfDayText()); }
