#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>

// Whatever a test starts ends with it, however the test ends: by its own
// end, a timeout, an abort, a crash or a kill.
//
// - Each program a test starts runs in a process group of its own (a
//   session, for one on a terminal of its own) and is sent SIGKILL when the
//   test's process dies. What it starts in turn stays in its group, which
//   the test ends once the program is reaped, or kills on a timeout.
// - A warden, a process outside the test's own tree, holds one end of a
//   pipe from the test: when the test's process dies, however it dies, the
//   pipe closes, and the warden kills every process group and removes every
//   folder the test had not finished with yet.
//
//   const pid_t pid = ForkChild();
//   if (pid == 0) { ...; command.Exec(); _exit(127); }
//   ...
//   const std::optional<int> status = ReapChild(pid);

enum class ChildGroup {
    kOwn,         // a process group of its own
    kOwnSession,  // a session of its own, for a child that takes a terminal
};

// fork(), for a child of the test: 0 in the child, its pid in the parent.
// The parent-death signal comes when the thread that forked ends, so a
// child is forked from a thread that lives as long as the child may.
pid_t ForkChild(ChildGroup group = ChildGroup::kOwn);

// Once the child has ended (at once, when `wait` is false, nothing when it
// has not): whatever still runs in its process group is killed, the child
// is reaped, and its wait status returned.
std::optional<int> ReapChild(pid_t child, bool wait = true);

// Sends SIGKILL to everything in the child's process group; the child is
// still to be reaped.
void KillChildGroup(pid_t child);

// A folder the warden removes should the test's process die first; Forget
// once the test removed it itself.
void WatchFolder(const std::filesystem::path& folder);
void ForgetFolder(const std::filesystem::path& folder);
