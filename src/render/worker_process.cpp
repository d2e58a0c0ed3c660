#include "render/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "render/stop_signals.h"

namespace render {
namespace {

// The parent holds the write end of the worker's control pipe and the read
// end of its report pipe. The reports: a tag byte, a 32-bit length, the
// payload; both ends are the same program, so numbers go in their own byte
// order.
constexpr int kControlDescriptor = 0;  // the worker's standard input: its end is a stop
constexpr int kReportDescriptor = 3;
constexpr char kPlayed = 'P';  // 64-bit count of samples the chip played
constexpr char kResult = 'R';  // the SongResult, last
// Played samples are reported a few seconds of sound at a time: often
// enough for the bar, seldom enough to cost nothing.
constexpr uint64_t kReportEvery = uint64_t(1) << 17;

template <typename T>
void PutValue(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const std::string& text) {
    PutValue(out, uint32_t(text.size()));
    out += text;
}

// Reads what PutValue and PutText wrote, in order; false once it runs short.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool Get(T& value) {
        if (bytes_.size() < sizeof value) return false;
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    bool Get(std::string& text) {
        uint32_t size = 0;
        if (!Get(size) || bytes_.size() < size) return false;
        text.assign(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return true;
    }

private:
    std::string_view bytes_;
};

std::string Message(char tag, const std::string& payload) {
    std::string message(1, tag);
    PutValue(message, uint32_t(payload.size()));
    return message + payload;
}

std::string ResultPayload(const SongResult& r) {
    std::string payload;
    PutValue(payload, uint8_t(r.outcome));
    PutValue(payload, r.seconds);
    for (const std::string* text : {&r.header.title, &r.header.composer, &r.header.remarks, &r.problem}) {
        PutText(payload, *text);
    }
    return payload;
}

bool ReadResult(std::string_view payload, SongResult& r) {
    Fields fields(payload);
    uint8_t outcome = 0;
    if (!fields.Get(outcome) || outcome > uint8_t(SongOutcome::kFailed) || !fields.Get(r.seconds)) return false;
    r.outcome = SongOutcome(outcome);
    return fields.Get(r.header.title) && fields.Get(r.header.composer) && fields.Get(r.header.remarks) &&
           fields.Get(r.problem);
}

// Writes all of `bytes`; false when the reader is gone.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

SongResult Failed(std::string problem) {
    SongResult result;
    result.problem = std::move(problem);
    return result;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

SongResult RenderInWorker(const std::string& song, const std::string& out, const RenderOptions& options,
                          const std::function<void(uint64_t samples)>& played) {
    if (StopSignal().load() != 0) return Failed(kInterrupted);
    // Both pipes close on exec, so no other worker holds an end of them.
    int report[2], control[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Failed(std::string("cannot start a worker: ") + std::strerror(errno));
    if (::pipe2(control, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return Failed(std::string("cannot start a worker: ") + std::strerror(errno));
    }

    std::vector<std::string> args = WorkerArguments(options, song, out);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, control[0], kControlDescriptor);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportDescriptor);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    ::close(control[0]);
    if (spawned != 0) {
        ::close(report[0]);
        ::close(control[1]);
        return Failed(std::string("cannot start a worker: ") + std::strerror(spawned));
    }

    SongResult result;
    bool have_result = false;
    std::string pending;
    for (;;) {
        pollfd waits[2] = {{report[0], POLLIN, 0}, {control[1] < 0 ? -1 : StopWakeDescriptor(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A stop goes on to the worker as the end of its control pipe.
        if (waits[1].revents != 0) {
            ::close(control[1]);
            control[1] = -1;
        }
        if (waits[0].revents == 0) continue;
        char bytes[4096];
        const ssize_t n = ::read(report[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(bytes, size_t(n));
        for (uint32_t size = 0; pending.size() >= 5;) {
            std::memcpy(&size, pending.data() + 1, sizeof size);
            if (pending.size() < 5 + size_t(size)) break;
            const std::string_view payload = std::string_view(pending).substr(5, size);
            if (uint64_t samples = 0; pending[0] == kPlayed && Fields(payload).Get(samples)) played(samples);
            if (pending[0] == kResult) have_result = ReadResult(payload, result);
            pending.erase(0, 5 + size_t(size));
        }
    }
    ::close(report[0]);
    if (control[1] >= 0) ::close(control[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (have_result) return result;
    if (StopSignal().load() != 0) return Failed(kInterrupted);
    return Failed("the worker process " + HowItEnded(status));
}

int RunWorker(const RenderOptions& options) {
    // The control pipe ends when the parent asks for a stop or is gone.
    std::thread([] {
        char byte;
        while (::read(kControlDescriptor, &byte, 1) < 0 && errno == EINTR) {
        }
        AskToStop(SIGTERM);
    }).detach();
    auto send = [](char tag, const std::string& payload) {
        if (!WriteAll(kReportDescriptor, Message(tag, payload))) AskToStop(SIGPIPE);
    };
    uint64_t unreported = 0;
    auto report_played = [&] {
        std::string payload;
        PutValue(payload, unreported);
        send(kPlayed, payload);
        unreported = 0;
    };
    const SongResult result = RenderSong(
        options.songs.front(), options.worker_output, options,
        [&](uint64_t samples) {
            unreported += samples;
            if (unreported >= kReportEvery) report_played();
        },
        StopSignal());
    if (unreported > 0) report_played();
    send(kResult, ResultPayload(result));
    return 0;
}

}  // namespace render
