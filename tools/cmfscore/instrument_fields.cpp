#include "instrument_fields.h"

namespace cmfscore {
namespace {

// Where a field lives in the record. Operator fields come in pairs: the
// modulator's byte is `byte`, the carrier's the one after it.
struct Field {
    std::string_view name;
    uint8_t byte;
    uint8_t shift;
    uint8_t bits;
};

constexpr Field kOperatorFields[] = {
    {"am", 0, 7, 1}, {"vib", 0, 6, 1}, {"sustain", 0, 5, 1}, {"ksr", 0, 4, 1}, {"mult", 0, 0, 4}, {"ksl", 2, 6, 2},
    {"tl", 2, 0, 6}, {"ar", 4, 4, 4},  {"dr", 4, 0, 4},      {"sl", 6, 4, 4},  {"rr", 6, 0, 4},   {"wave", 8, 0, 2},
};
constexpr Field kChannelFields[] = {{"feedback", 10, 1, 3}, {"connection", 10, 0, 1}};

// The field and the byte it writes, or nullptr.
const Field* Find(std::string_view name, uint8_t& byte) {
    int op = -1;
    if (name.starts_with("mod.")) op = 0;
    if (name.starts_with("car.")) op = 1;
    if (op >= 0) {
        name.remove_prefix(4);
        for (const Field& f : kOperatorFields) {
            if (f.name == name) {
                byte = uint8_t(f.byte + op);
                return &f;
            }
        }
        return nullptr;
    }
    for (const Field& f : kChannelFields) {
        if (f.name == name) {
            byte = f.byte;
            return &f;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t FieldMax(std::string_view name) {
    uint8_t byte = 0;
    const Field* f = Find(name, byte);
    return f ? (1u << f->bits) - 1 : 0;
}

bool SetInstrumentField(std::array<uint8_t, 16>& record, std::string_view name, uint32_t value) {
    uint8_t byte = 0;
    const Field* f = Find(name, byte);
    if (!f) return false;
    const uint8_t mask = uint8_t(((1u << f->bits) - 1) << f->shift);
    record[byte] = uint8_t((record[byte] & ~mask) | ((value << f->shift) & mask));
    return true;
}

}  // namespace cmfscore
