#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A key as the program forms it from its reads: 1-255 a character, 256 +
// the BIOS scan code an extended key (read as 0, then the scan code).
using KeyCode = uint16_t;
inline constexpr KeyCode kExtendedKey = 256;

// Turns the bytes a terminal sends into keys of the PC keyboard: escape
// sequences for the cursor, editing and function keys (with Shift, Ctrl and
// Alt) and Alt+letter into extended keys, UTF-8 characters into their code
// page 437 byte, Backspace into 8. Decoding is greedy; a byte that may
// begin a sequence waits for the rest until no byte has come for
// kEscapeWait, and an Escape alone then is the Escape key. Sequences the PC
// keyboard has no key for are dropped whole, never passed on as text.
class KeyDecoder {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kEscapeWait{30};

    // Bytes that arrived at `now`.
    void Feed(std::string_view bytes, TimePoint now);
    // No byte will follow: what waits is decided at once.
    void Close();
    // The next whole key, if there is one at `now`.
    std::optional<KeyCode> Next(TimePoint now);
    // When the bytes held back for the rest of a sequence will be decided
    // by themselves; nullopt when none are held.
    std::optional<TimePoint> Deadline() const;
    bool Empty() const { return start_ == buffer_.size(); }

private:
    std::string buffer_;
    size_t start_ = 0;
    TimePoint last_feed_{};
    bool closed_ = false;
    bool waiting_ = false;
};

}  // namespace platform
