#pragma once
#include <map>
#include <string>
#include <vector>

// A program a test starts, its arguments and environment laid out for
// execve before the fork, so that the child only has to start it. The
// environment is a small one of the test's own: PATH, LANG=C.UTF-8 and the
// test's HOME, then `env` over them.
class ChildCommand {
public:
    ChildCommand(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env);

    // In the child, after the fork: becomes the program. Returns only when
    // it cannot be started.
    void Exec();

private:
    std::vector<std::string> args_, env_;
    std::vector<char*> argv_, envp_;
};
