#pragma once
#include <string>
#include <string_view>

namespace render {

// `bytes` as a gzip file (through zlib, at its strongest compression), as
// `gzip -9` would write it.
std::string Gzipped(std::string_view bytes);

}  // namespace render
