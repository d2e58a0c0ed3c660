/*
 * Merges the default and given variables, then builds the null-terminated pointer arrays that
 * execve takes.
 */
#include "child_command.h"

#include <unistd.h>

#include <cstdlib>

ChildCommand::ChildCommand(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    if (const char* home = std::getenv("HOME")) all["HOME"] = home;
    // Assignment replaces a default, so a given LANG=C leaves one LANG entry, not two.
    for (const auto& [name, value] : env) all[name] = value;
    for (const auto& [name, value] : all) env_.push_back(name + "=" + value);
    args_.push_back(program);
    args_.insert(args_.end(), args.begin(), args.end());
    // Pointers are taken only once both string vectors are complete, since growing them could move
    // the text.
    for (std::string& s : args_) argv_.push_back(s.data());
    for (std::string& s : env_) envp_.push_back(s.data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
}

void ChildCommand::Exec() { ::execve(argv_[0], argv_.data(), envp_.data()); }
