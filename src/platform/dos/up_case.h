#pragma once

namespace platform {

// Upper case as DOS forms it, for names and the environment, and as the
// program's language hands it on: a to z only; every other byte, code page
// 437's accented letters among them, stays as it is.
constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace platform
