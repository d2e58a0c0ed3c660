#pragma once
#include <sys/types.h>

namespace platform {

// Asks for real-time scheduling of a thread of this process that plays
// sound: from the kernel where the process may (root, or a real-time
// limit), else from RealtimeKit on the system bus, which a desktop grants a
// plain user; failing both, a raised priority from either. Gives up
// quietly: the sound plays all the same, only with less margin on a busy
// machine.
void RaiseThreadPriority(pid_t thread);

}  // namespace platform
