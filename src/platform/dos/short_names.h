#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The short names of a long-name system, made as VFAT made them: a host
// name that is no valid 8.3 name as it stands is known to DOS programs by
// an alias, "MYSONG~1.CMF" for "my song.cmf".

// Whether `name`, in code page 437, is a short name as it stands, in any
// letter case: up to 8 characters, then perhaps a dot and up to 3 more,
// only characters a short name may hold, and not a device's name.
bool IsShortName(std::string_view name);

// The aliases of the names in one folder (host names, UTF-8) that are not
// short names, each to its name. An alias is the name in code page 437,
// upper case, without blanks and leading dots, each character a short name
// may not hold an underscore, the part before its last dot cut to 8 and
// the part after to 3, then given the tail "~N" of the lowest N whose
// alias no other name or alias of the folder takes. The names take their
// tails in byte order, so the same folder gives the same aliases.
std::map<std::string, std::string> FolderAliases(std::vector<std::string> names);

}  // namespace platform
