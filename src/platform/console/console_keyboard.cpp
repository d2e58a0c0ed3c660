#include "platform/console/console_keyboard.h"

#include <algorithm>
#include <csignal>
#include <limits>
#include <utility>

#include "platform/runtime/runtime_hooks.h"

namespace platform {
namespace {

// Input is read while fewer keys than this wait, so a paste of any size is
// taken in as the program reads it, never dropped and never blocking.
constexpr size_t kKeyQueueLow = 64;
constexpr size_t kReadChunk = 4096;
constexpr KeyCode kCtrlC = 0x03;
constexpr KeyCode kCtrlZ = 0x1A;

}  // namespace

ConsoleKeyboard::ConsoleKeyboard(HostTerminal& terminal, const ConsoleOptions::Clock& clock, bool input_open,
                                 const WakeLine& wake)
    : terminal_(terminal), clock_(clock), wake_(wake), input_open_(input_open) {}

void ConsoleKeyboard::Pump() {
    const KeyDecoder::TimePoint now = clock_();
    while (input_open_ && (keys_.size() < kKeyQueueLow || decoder_.Deadline())) {
        char buffer[kReadChunk];
        const HostTerminal::ReadResult result = terminal_.Read(buffer, sizeof buffer, 0);
        if (result.ended) {
            input_open_ = false;
            decoder_.Close();
            // A terminal that is gone has hung up.
            if (terminal_.input_is_terminal()) RequestBreak(SIGHUP);
            break;
        }
        if (result.count == 0) break;
        decoder_.Feed(std::string_view(buffer, result.count), now);
        Decode(now);
    }
    Decode(now);
}

uint8_t ConsoleKeyboard::TakeKey() {
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

bool ConsoleKeyboard::TakeSuspendKey() { return std::exchange(suspend_key_, false); }

void ConsoleKeyboard::Idle(std::optional<KeyDecoder::TimePoint> frame_due) {
    std::optional<KeyDecoder::TimePoint> until = decoder_.Deadline();
    if (frame_due && (!until || *frame_due < *until)) until = frame_due;
    // A raise that came since the last time is a change already.
    if (!wake_.Take()) {
        Wait(until);
        wake_.Take();
    }
    Pump();
}

void ConsoleKeyboard::WaitForInput(std::optional<KeyDecoder::TimePoint> until) {
    if (const auto deadline = decoder_.Deadline(); deadline && (!until || *deadline < *until)) until = deadline;
    Wait(until);
    wake_.Take();
}

void ConsoleKeyboard::Wait(std::optional<KeyDecoder::TimePoint> until) {
    int timeout_ms = -1;
    if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - clock_());
        timeout_ms = int(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
    }
    terminal_.WaitForInput(input_open_, wake_.fd(), timeout_ms);
}

void ConsoleKeyboard::Decode(KeyDecoder::TimePoint now) {
    while (const auto key = decoder_.Next(now)) Queue(*key);
}

void ConsoleKeyboard::Queue(KeyCode key) {
    if (terminal_.in_raw_mode()) {
        // With the terminal's own signal keys off, they arrive as bytes.
        if (key == kCtrlC) return RequestBreak(0);
        if (key == kCtrlZ) {
            suspend_key_ = true;
            return;
        }
    }
    if (key >= kExtendedKey) {
        keys_.push_back(0);
        keys_.push_back(uint8_t(key - kExtendedKey));
    } else {
        keys_.push_back(uint8_t(key));
    }
}

}  // namespace platform
