#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace cmfscore {

// Sets a named field of a 16-byte instrument record, e.g. "car.tl" or
// "feedback"; false when the name is unknown. `value` must fit FieldMax(name).
bool SetInstrumentField(std::array<uint8_t, 16>& record, std::string_view name, uint32_t value);

// The largest value a field holds (0 when the name is unknown).
uint32_t FieldMax(std::string_view name);

}  // namespace cmfscore
