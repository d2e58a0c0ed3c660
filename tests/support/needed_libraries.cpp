/*
 * Loads a whole ELF file into memory and follows its section headers to the dynamic table,
 * collecting the DT_NEEDED names in the order the table holds them.
 */
#include "needed_libraries.h"

#include <elf.h>

#include <cstdint>
#include <fstream>
#include <iterator>

std::vector<std::string> NeededLibraries(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = [&](uint64_t offset) { return elf.data() + offset; };
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(at(0));
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(at(header->e_shoff));
    std::vector<std::string> needed;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC) continue;
        // A dynamic section's sh_link is the index of its string table, and a DT_NEEDED value is a
        // byte offset into that table.
        const char* strings = at(sections[sections[i].sh_link].sh_offset);
        const auto* entry = reinterpret_cast<const Elf64_Dyn*>(at(sections[i].sh_offset));
        for (; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_NEEDED) needed.emplace_back(strings + entry->d_un.d_val);
        }
    }
    return needed;
}
