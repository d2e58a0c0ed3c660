#pragma once

namespace platform {

// Opens any of descriptors 0, 1 and 2 that the process was started without
// on /dev/null. Called first thing in main: a closed standard output would
// otherwise be the first file opened, and lines meant for the terminal
// would land in a recording, a log or a sound file. Ends the process when
// /dev/null cannot be opened.
void OpenMissingStandardDescriptors();

}  // namespace platform
