#include "platform/dos/short_names.h"

#include <algorithm>
#include <set>

#include "platform/code_page/cp437.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/up_case.h"

namespace platform {
namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;

// Letters, digits, code page 437's upper half and these: what a short
// name may hold.
bool ShortNameCharacter(char c) {
    static constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || byte >= 0x80 ||
           kMarks.find(c) != std::string_view::npos;
}

// The short name a host name starts from, before any tail, and whether
// that is the name itself.
struct Basis {
    std::string base, extension;
    bool exact = true;

    std::string With(std::string_view tail) const {
        std::string name = base.substr(0, kBaseLength - tail.size()) + std::string(tail);
        return extension.empty() ? name : name + "." + extension;
    }
};

// Upper case, each character a short name may not hold an underscore,
// and cut to `length`.
std::string ShortPart(std::string_view text, size_t length, bool& exact) {
    std::string part;
    for (char c : text) {
        if (c == ' ' || c == '.') {
            exact = false;
            continue;
        }
        if (!ShortNameCharacter(c)) {
            exact = false;
            c = '_';
        }
        part += UpCase(c);
    }
    if (part.size() > length) {
        exact = false;
        part.resize(length);
    }
    return part;
}

Basis BasisOf(std::string_view host_name) {
    Basis basis;
    const std::optional<std::string> in_code_page = Cp437FromUtf8(host_name);
    basis.exact = in_code_page.has_value();
    std::string name = in_code_page ? *in_code_page : Cp437FromUtf8(host_name, '_');
    const size_t leading_dots = name.find_first_not_of('.');
    if (leading_dots != 0) basis.exact = false;
    name.erase(0, std::min(leading_dots, name.size()));
    const size_t dot = name.rfind('.');
    basis.base = ShortPart(std::string_view(name).substr(0, dot), kBaseLength, basis.exact);
    if (dot != std::string::npos) {
        basis.extension = ShortPart(std::string_view(name).substr(dot + 1), kExtensionLength, basis.exact);
        if (basis.extension.empty()) basis.exact = false;  // a trailing dot
    }
    // A device's name never stands for a file.
    if (basis.base.empty() || !HostFileSystem::DeviceName(basis.base).empty()) basis.exact = false;
    if (basis.base.empty()) basis.base = "_";
    return basis;
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), UpCase);
    return text;
}

}  // namespace

bool IsShortName(std::string_view name) {
    const Basis basis = BasisOf(Utf8FromCp437(name));
    return basis.exact && basis.With("") == UpperCase(std::string(name));
}

std::map<std::string, std::string> FolderAliases(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::set<std::string> taken;
    std::vector<std::pair<const std::string*, Basis>> long_names;
    for (const std::string& name : names) {
        Basis basis = BasisOf(name);
        if (basis.exact) {
            taken.insert(basis.With(""));
        } else {
            long_names.emplace_back(&name, std::move(basis));
        }
    }
    std::map<std::string, std::string> aliases;
    // Where the search for a free tail goes on, for each basis.
    std::map<std::string, unsigned> next_tail;
    for (const auto& [name, basis] : long_names) {
        unsigned& n = next_tail.try_emplace(basis.With(""), 1).first->second;
        std::string alias;
        do {
            alias = basis.With("~" + std::to_string(n++));
        } while (!taken.insert(alias).second);
        aliases[*name] = alias;
    }
    return aliases;
}

}  // namespace platform
