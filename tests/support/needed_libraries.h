#pragma once
#include <string>
#include <vector>

// The shared libraries an executable or a module names in its dynamic
// section: what loading it loads.
std::vector<std::string> NeededLibraries(const std::string& program);
