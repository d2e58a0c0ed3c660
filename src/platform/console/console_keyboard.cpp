#include "platform/console/console_keyboard.h"

#include <algorithm>
#include <csignal>
#include <utility>

#include "platform/runtime/runtime_hooks.h"

namespace platform {
namespace {

// Input is read while fewer keys than this wait, so a paste of any size is
// taken in as the program reads it, never dropped and never blocking.
constexpr size_t kKeyQueueLow = 64;
constexpr size_t kReadChunk = 4096;
constexpr int kIdleMs = 1;
constexpr int kKeyWaitMs = 100;
constexpr KeyCode kCtrlC = 0x03;
constexpr KeyCode kCtrlZ = 0x1A;

}  // namespace

ConsoleKeyboard::ConsoleKeyboard(HostTerminal& terminal, const ConsoleOptions::Clock& clock, bool input_open)
    : terminal_(terminal), clock_(clock), input_open_(input_open) {}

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

void ConsoleKeyboard::Idle() {
    if (input_open_) {
        // Read again only when something came, or when an Escape waits to
        // be told apart from a sequence.
        if (terminal_.WaitForInput(kIdleMs) || decoder_.Deadline()) Pump();
    } else {
        HostTerminal::Pause(kIdleMs);
    }
}

void ConsoleKeyboard::WaitForInput() {
    int wait_ms = kKeyWaitMs;
    if (const auto deadline = decoder_.Deadline()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock_());
        wait_ms = int(std::clamp<int64_t>(left.count(), 1, kKeyWaitMs));
    }
    terminal_.WaitForInput(wait_ms);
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
