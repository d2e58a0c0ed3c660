#pragma once
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/console/console_options.h"
#include "platform/console/host_terminal.h"
#include "platform/console/key_decoder.h"
#include "platform/machine/wake_line.h"

namespace platform {

// The keys of the console: the host's input read as the program asks for
// keys, decoded into the PC keyboard's and queued, an extended key as 0 and
// its scan code. In raw mode Ctrl+C is a break and Ctrl+Z a suspension the
// console carries out at its next call. An input that ends from a terminal
// has hung up: a break as well.
class ConsoleKeyboard {
public:
    ConsoleKeyboard(HostTerminal& terminal, const ConsoleOptions::Clock& clock, bool input_open, const WakeLine& wake);

    // Takes in what the input has, without waiting.
    void Pump();
    bool HasKey() const { return !keys_.empty(); }
    uint8_t TakeKey();
    // False once the input is gone: no key will come any more.
    bool input_open() const { return input_open_; }
    // Whether Ctrl+Z was typed since the last call.
    bool TakeSuspendKey();

    // Gives up the processor, as a program polling the keyboard under a
    // multitasker does, until something it could see has changed since the
    // last time: input came, the wake line was raised (a shared byte
    // written, a signal), an Escape held back can be decided, or
    // `frame_due` has come. Then takes in what came.
    void Idle(std::optional<KeyDecoder::TimePoint> frame_due);
    // Waits until input comes, the wake line is raised, an Escape held back
    // can be decided, or `until` has come.
    void WaitForInput(std::optional<KeyDecoder::TimePoint> until = std::nullopt);

private:
    void Wait(std::optional<KeyDecoder::TimePoint> until);
    void Decode(KeyDecoder::TimePoint now);
    void Queue(KeyCode key);

    HostTerminal& terminal_;
    const ConsoleOptions::Clock& clock_;
    const WakeLine& wake_;
    KeyDecoder decoder_;
    std::deque<uint8_t> keys_;
    bool input_open_;
    bool suspend_key_ = false;
};

}  // namespace platform
