#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

// A user other than the test's, to run a built program as: only root can
// become one. Each test takes a number of its own that no account names and
// no process runs as, since a limit on processes counts every process of a
// user, whoever started it. That user runs copies of the programs (with
// lib/korvane beside them) from a folder of the test's that it may enter,
// so the checkout may live where it cannot: a private home, a 0700 folder.
//
//   const OtherUser other({PROGRAM_KORVANE}, {dir_.path()});
//   if (!other.why_not().empty()) GTEST_SKIP() << other.why_not();
//   run: other.Command(), then other.Copy(PROGRAM_KORVANE) and its arguments
class OtherUser {
public:
    // `programs`: the built programs it runs; `folders`: those it works in,
    // which are opened to everyone.
    OtherUser(const std::vector<std::string>& programs, const std::vector<std::filesystem::path>& folders);

    // Why no other user can run the programs here; empty when one can.
    const std::string& why_not() const { return why_not_; }

    // The command that runs a program as this user, the program to follow.
    std::vector<std::string> Command() const;
    // Where the copy of `program`, one of those given, is.
    std::string Copy(const std::string& program) const;
    // In a child of the test: becomes this user. False when it could not.
    bool Become() const;

private:
    std::string Reaches(const std::vector<std::filesystem::path>& paths) const;

    TempDir copies_;
    uid_t id_ = 0;
    std::string why_not_;
};
