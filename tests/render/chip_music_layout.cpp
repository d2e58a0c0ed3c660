#include "chip_music_layout.h"

namespace {

uint32_t Le(const std::string& file, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | uint8_t(file[at + size_t(i)]);
    return value;
}

// What a wait command at `at` waits, and its length; none for another command.
bool ReadWait(const std::string& data, size_t at, uint64_t& samples, size_t& length) {
    const uint8_t command = uint8_t(data[at]);
    length = 1;
    if (command == 0x61 && at + 3 <= data.size()) {
        samples = Le(data, at + 1, 2);
        length = 3;
    } else if (command == 0x62) {
        samples = 735;
    } else if (command == 0x63) {
        samples = 882;
    } else if (command >= 0x70 && command <= 0x7F) {
        samples = command - 0x6F;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int64_t VgmWaitSamples(const std::string& commands) {
    int64_t total = 0;
    for (size_t at = 0, length = 0; at < commands.size(); at += length) {
        uint64_t samples = 0;
        if (!ReadWait(commands, at, samples, length)) return -1;
        total += int64_t(samples);
    }
    return total;
}

VgmLayout ReadVgmLayout(const std::string& file) {
    VgmLayout vgm;
    if (file.size() < 0x80 || file.compare(0, 4, "Vgm ") != 0) {
        vgm.problem = "no VGM header";
        return vgm;
    }
    vgm.end_offset = Le(file, 0x04, 4);
    vgm.version = Le(file, 0x08, 4);
    vgm.tag_offset = Le(file, 0x14, 4);
    vgm.total_samples = Le(file, 0x18, 4);
    vgm.loop_offset = Le(file, 0x1C, 4);
    vgm.loop_samples = Le(file, 0x20, 4);
    vgm.data_offset = Le(file, 0x34, 4);
    vgm.ym3812_clock = Le(file, 0x50, 4);
    for (size_t at = 0x0C; at < 0x80; at += 4) {
        const bool known = at == 0x14 || at == 0x18 || at == 0x1C || at == 0x20 || at == 0x34 || at == 0x50;
        if (!known && Le(file, at, 4) != 0) vgm.problem = "header field " + std::to_string(at) + " is not 0";
    }
    size_t at = 0x34 + size_t(vgm.data_offset);
    const size_t loop_at = 0x1C + size_t(vgm.loop_offset);
    bool loop_found = vgm.loop_offset == 0;
    for (bool ended = false; !ended;) {
        if (at >= file.size()) {
            vgm.problem = "no end command";
            return vgm;
        }
        if (at == loop_at && !loop_found) {
            loop_found = true;
            vgm.loop_waited = vgm.waited;
            vgm.loop_writes = vgm.writes.size();
        }
        const uint8_t command = uint8_t(file[at]);
        uint64_t samples = 0;
        size_t length = 0;
        if (command == 0x5A && at + 3 <= file.size()) {
            vgm.writes.push_back({vgm.waited, uint8_t(file[at + 1]), uint8_t(file[at + 2])});
            at += 3;
        } else if (command == 0x66) {
            ended = true;
            ++at;
        } else if (ReadWait(file, at, samples, length)) {
            vgm.waited += samples;
            at += length;
        } else {
            vgm.problem = "command " + std::to_string(command) + " at " + std::to_string(at);
            return vgm;
        }
    }
    if (!loop_found) vgm.problem = "the loop offset is at no command";
    if (vgm.loop_offset == 0 && vgm.loop_samples != 0) vgm.problem = "loop samples without a loop offset";
    if (0x14 + size_t(vgm.tag_offset) != at) vgm.problem = "the tag does not follow the end command";
    if (file.compare(at, 4, "Gd3 ") != 0 || Le(file, at + 4, 4) != 0x100 ||
        at + 12 + Le(file, at + 8, 4) != file.size()) {
        vgm.problem = "no GD3 1.00 tag of its length at the end";
        return vgm;
    }
    std::u16string text;
    for (size_t i = at + 12; i + 1 < file.size(); i += 2) {
        const char16_t c = char16_t(Le(file, i, 2));
        if (c == 0) {
            vgm.tag.push_back(text);
            text.clear();
        } else {
            text += c;
        }
    }
    return vgm;
}

DroLayout ReadDroLayout(const std::string& file) {
    DroLayout dro;
    if (file.size() < 0x1A || file.compare(0, 8, "DBRAWOPL") != 0 || Le(file, 8, 2) != 2 || Le(file, 10, 2) != 0) {
        dro.problem = "no DRO 2.0 header";
        return dro;
    }
    dro.pairs = Le(file, 0x0C, 4);
    dro.milliseconds = Le(file, 0x10, 4);
    dro.hardware = uint8_t(file[0x14]);
    dro.format = uint8_t(file[0x15]);
    dro.compression = uint8_t(file[0x16]);
    const uint8_t short_delay = uint8_t(file[0x17]);
    const uint8_t long_delay = uint8_t(file[0x18]);
    const size_t codemap_size = uint8_t(file[0x19]);
    const size_t data = 0x1A + codemap_size;
    if (codemap_size > 128 || short_delay == long_delay || short_delay < codemap_size || long_delay < codemap_size ||
        data + size_t(dro.pairs) * 2 != file.size()) {
        dro.problem = "its codemap, delay codes and pairs do not fit together";
        return dro;
    }
    for (size_t at = data; at < file.size(); at += 2) {
        const uint8_t code = uint8_t(file[at]);
        const uint8_t value = uint8_t(file[at + 1]);
        if (code == short_delay) {
            dro.delayed += value + 1u;
        } else if (code == long_delay) {
            dro.delayed += (value + 1u) * 256;
        } else if (code < codemap_size) {
            dro.writes.push_back({dro.delayed, uint8_t(file[0x1A + code]), value});
        } else {
            dro.problem = "code " + std::to_string(code) + " is neither in the codemap nor a delay";
            return dro;
        }
    }
    return dro;
}
