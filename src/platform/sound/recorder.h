#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

class BackgroundWriter;
class LogFile;
class SoundRecording;

// What the driver writes down beside the sound, each only where the user
// asked for it: the register log (a line per chip register write), the call
// log (a line per driver call) and the recording of what the chip plays.
// The files are written on a thread of their own, in the order given, so the
// thread that plays never waits on a disk.
class Recorder {
public:
    struct Paths {
        std::string register_log;
        std::string call_log;
        // A 16-bit mono WAV at the chip's rate, of a length nothing bounds:
        // begun as RF64 (a plain WAV's sizes wrap past 4 GiB) and kept a
        // plain WAV, in its extensible form, unless it outgrows one. It has
        // its name only once complete. Only a regular file or a new name is
        // recorded to: never standard output ("-"), a device, a FIFO, a
        // folder or a link.
        std::string recording;
    };
    // A line for after the run; an `unheard` one says the music went
    // unheard, and ends by saying whether any played.
    using Tell = std::function<void(std::string text, bool unheard)>;

    // Opens what `paths` names (an empty path: none); what cannot be
    // opened is told, and left out.
    Recorder(const Paths& paths, const Tell& tell);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool logs_registers() const { return register_log_ != nullptr; }
    bool logs_calls() const { return call_log_ != nullptr; }
    bool records() const { return recording_ != nullptr; }

    void LogRegisters(std::string lines);
    void LogCall(std::string line);
    void Record(std::span<const int16_t> samples);

    // Writes what is still queued and completes the files, telling what
    // failed. Once; nothing is written after it.
    void Finish(const Tell& tell);

private:
    Paths paths_;
    std::unique_ptr<LogFile> register_log_;
    std::unique_ptr<LogFile> call_log_;
    std::unique_ptr<SoundRecording> recording_;  // from a module of its own, loaded only to record
    std::unique_ptr<BackgroundWriter> writer_;   // after the files it writes: it goes first
};

}  // namespace platform
