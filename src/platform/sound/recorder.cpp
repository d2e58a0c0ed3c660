/*
 * Takes log lines and samples from the driver and queues them as jobs for a background writer,
 * which does the file work. The constructor opens what was asked for and makes the writer only if
 * something opened. Each job owns its data but holds a plain pointer to its file, so the files
 * must outlive the writer. Finish therefore ends the writer first, then completes the files and
 * reports failures.
 */
#include "platform/sound/recorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host_files/output_file.h"
#include "platform/host_text/printable.h"
#include "platform/sound/background_writer.h"
#include "platform/sound/recording_module.h"
#include "platform/sound/sound_modules.h"

namespace platform {

// A text log, appended to line batch by line batch.
class LogFile {
public:
    // Null when the file cannot be created, with the reason in `why_not`.
    // Opening never waits: a FIFO is refused.
    static std::unique_ptr<LogFile> Create(const std::string& path, std::string& why_not) {
        const int fd = OpenOutputFile(path, why_not);
        if (fd < 0) return nullptr;
        std::FILE* file = ::fdopen(fd, "w");
        if (file == nullptr) {
            // Read before close, which may change errno.
            why_not = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        // From here fclose also closes the descriptor. The constructor is private, so make_unique
        // cannot reach it.
        return std::unique_ptr<LogFile>(new LogFile(file));
    }
    ~LogFile() { Close(); }

    // Each batch goes to the file at once, so a log can be read while the
    // music plays.
    void Append(std::string_view text) {
        if (file_ == nullptr) return;
        // Runs on the writer's thread. A failure is only remembered here, and Close reports it
        // once that thread is done.
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) failed_ = true;
    }
    // False when any write failed (a full disk).
    bool Close() {
        if (file_ != nullptr && std::fclose(file_) != 0) failed_ = true;
        // fclose gives up the file even when it fails, so it must not be called again; a second
        // Close, as from the destructor, just repeats the result.
        file_ = nullptr;
        return !failed_;
    }

private:
    explicit LogFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
    bool failed_ = false;
};

namespace {

// The recording, from its module, loaded only now.
std::unique_ptr<SoundRecording> StartRecording(const std::string& path, std::string& why_not) {
    // Kept apart from `why_not`, so the reason can say that it was the module that failed, not the
    // path.
    std::string not_loaded;
    const auto* module = static_cast<const SoundRecordingModule*>(
        LoadSoundModule("korvane-recording.so", KORVANE_SYMBOL_NAME(KORVANE_SOUND_RECORDING_MODULE), not_loaded));
    if (module == nullptr) {
        why_not = "its module did not load: " + not_loaded;
        return nullptr;
    }
    return module->start(path, why_not);
}

std::string Because(const std::string& why) { return " (" + Printable(why) + ")"; }

}  // namespace

Recorder::Recorder(const Paths& paths, const Tell& tell) : paths_(paths) {
    std::string why_not;
    if (!paths_.register_log.empty()) {
        register_log_ = LogFile::Create(paths_.register_log, why_not);
        if (!register_log_)
            tell("cannot write the register log " + Printable(paths_.register_log) + Because(why_not) + ".", false);
    }
    if (!paths_.call_log.empty()) {
        call_log_ = LogFile::Create(paths_.call_log, why_not);
        if (!call_log_) tell("cannot write the call log " + Printable(paths_.call_log) + Because(why_not) + ".", false);
    }
    if (!paths_.recording.empty()) {
        recording_ = StartRecording(paths_.recording, why_not);
        // Told as unheard and without a full stop, since such a line goes on to say whether any
        // music played.
        if (!recording_) tell("cannot record to " + Printable(paths_.recording) + Because(why_not), true);
    }
    if (register_log_ || call_log_ || recording_) writer_ = std::make_unique<BackgroundWriter>();
}

// Defined here, where the members' types are complete. Without Finish, a recording is never
// committed, so it is removed.
Recorder::~Recorder() = default;

void Recorder::LogRegisters(std::string lines) {
    if (!register_log_ || !writer_ || lines.empty()) return;
    // The text moves into the job, so the caller's string need not outlast this call.
    writer_->Post([log = register_log_.get(), text = std::move(lines)] { log->Append(text); });
}

void Recorder::LogCall(std::string line) {
    if (!call_log_ || !writer_) return;
    writer_->Post([log = call_log_.get(), text = std::move(line)] { log->Append(text); });
}

void Recorder::Record(std::span<const int16_t> samples) {
    if (!recording_ || !writer_ || samples.empty()) return;
    // The span only borrows the caller's samples, which may be overwritten before the job runs, so
    // they are copied.
    writer_->Post(
        [file = recording_.get(), copy = std::vector<int16_t>(samples.begin(), samples.end())] { file->Append(copy); });
}

void Recorder::Finish(const Tell& tell) {
    // Must come first: it lets the queued jobs run out, so none touches a file being completed
    // below. With no writer left, later calls to log or record do nothing.
    writer_.reset();
    std::string why_not;
    if (recording_ && !recording_->Commit(why_not))
        tell(
            "cannot complete the recording " + Printable(paths_.recording) + Because(why_not) + "; it was not written.",
            false);
    if (register_log_ && !register_log_->Close())
        tell("the register log " + Printable(paths_.register_log) + " is incomplete: a write failed.", false);
    if (call_log_ && !call_log_->Close())
        tell("the call log " + Printable(paths_.call_log) + " is incomplete: a write failed.", false);
    // The files go only now, after their results were read; from here logs_registers(),
    // logs_calls() and records() return false.
    recording_.reset();
    register_log_.reset();
    call_log_.reset();
}

}  // namespace platform
