#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/up_case.h"  // UpCase, for the program too

namespace platform {

// A counted string of at most N characters (N <= 255), as the program's
// language holds text: a length and the characters. Every assignment keeps
// only the first characters that fit. Positions are 1-based.
template <size_t N>
class PString {
    static_assert(N >= 1 && N <= 255);

public:
    static constexpr size_t kMax = N;

    PString() = default;
    PString(const char* s) { Assign(std::string_view(s)); }
    PString(std::string_view s) { Assign(s); }
    PString(const std::string& s) { Assign(std::string_view(s)); }
    PString(char c) { Assign(std::string_view(&c, 1)); }
    template <size_t M>
    PString(const PString<M>& other) {
        Assign(other.view());
    }

    template <size_t M>
    PString& operator=(const PString<M>& other) {
        Assign(other.view());
        return *this;
    }
    PString& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    PString& operator=(const char* s) { return *this = std::string_view(s); }
    PString& operator=(const std::string& s) { return *this = std::string_view(s); }

    size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    // The character at 1-based position i.
    char At(size_t i) const { return chars_[i - 1]; }
    std::string_view view() const { return std::string_view(chars_.data(), length_); }
    std::string str() const { return std::string(view()); }

    template <size_t M>
    bool operator==(const PString<M>& other) const {
        return view() == other.view();
    }
    bool operator==(std::string_view s) const { return view() == s; }

private:
    void Assign(std::string_view s) {
        length_ = uint8_t(std::min(s.size(), N));
        std::copy_n(s.data(), length_, chars_.data());
    }

    uint8_t length_ = 0;
    std::array<char, N> chars_{};
};

// Concatenation: the result holds at most 255 characters.
template <size_t A, size_t B>
PString<255> operator+(const PString<A>& a, const PString<B>& b) {
    std::string s(a.view());
    s += b.view();
    return PString<255>(s);
}
template <size_t A>
PString<255> operator+(const PString<A>& a, std::string_view b) {
    return a + PString<255>(b);
}
template <size_t B>
PString<255> operator+(std::string_view a, const PString<B>& b) {
    return PString<255>(a) + b;
}

// The 1-based position of the first `c` in `s`, 0 when absent.
template <size_t N>
size_t Pos(char c, const PString<N>& s) {
    const size_t at = s.view().find(c);
    return at == std::string_view::npos ? 0 : at + 1;
}

// Removes `count` characters from 1-based position `index` on; nothing when
// the index lies past the end, only what there is when count runs past it.
template <size_t N>
void Delete(PString<N>& s, size_t index, size_t count) {
    if (index < 1 || index > s.Length() || count == 0) return;
    std::string t(s.view());
    t.erase(index - 1, count);
    s = t;
}

// `count` characters from 1-based position `index` on.
template <size_t N>
PString<255> Copy(const PString<N>& s, size_t index, size_t count) {
    if (index < 1 || index > s.Length()) return {};
    return PString<255>(s.view().substr(index - 1, count));
}

// Decimal text of a number, without padding.
inline PString<255> Str(int64_t value) { return PString<255>(std::to_string(value)); }

}  // namespace platform
