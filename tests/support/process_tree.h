#pragma once
#include <sys/types.h>

#include <vector>

// Every process below `root` (not `root` itself), by the parents /proc
// names: its children first, in no given order, then theirs.
std::vector<pid_t> Descendants(pid_t root);
