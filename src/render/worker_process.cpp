#include "render/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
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

// The parent holds our end of the worker's control socket (its standard
// input) and the read end of its report pipe. Each message is a tag byte, a
// 32-bit length and the payload; both ends are the same program, so numbers
// go in their own byte order.
constexpr int kControlDescriptor = 0;  // its hang-up is a stop, or between songs the end
constexpr int kReportDescriptor = 3;
constexpr char kSong = 'S';    // parent to worker: the song's path and its output's
constexpr char kPlayed = 'P';  // 64-bit count of samples the chip played
constexpr char kResult = 'R';  // the SongResult, last of a song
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

// Messages taken from a descriptor as they arrive.
class Messages {
public:
    // Takes in what the descriptor holds; false at its end.
    bool Fill(int fd) {
        char bytes[4096];
        for (;;) {
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            pending_.append(bytes, size_t(n));
            return true;
        }
    }
    // The next whole message; false until one has come.
    bool Next(char& tag, std::string& payload) {
        uint32_t size = 0;
        if (pending_.size() < 1 + sizeof size) return false;
        std::memcpy(&size, pending_.data() + 1, sizeof size);
        if (pending_.size() < 1 + sizeof size + size_t(size)) return false;
        tag = pending_[0];
        payload = pending_.substr(1 + sizeof size, size);
        pending_.erase(0, 1 + sizeof size + size_t(size));
        return true;
    }

private:
    std::string pending_;
};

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

// Writes all of `bytes`; false when the reader is gone. A socket's reader
// gone raises no SIGPIPE, which would stop the whole run.
bool WriteAll(int fd, std::string_view bytes, bool socket) {
    while (!bytes.empty()) {
        const ssize_t n =
            socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd, bytes.data(), bytes.size());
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

void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

WorkerProcess::~WorkerProcess() {
    if (pid_ >= 0) End();
}

std::string WorkerProcess::Start() {
    // Every end closes on exec, so no other worker holds one.
    int report[2], control[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::strerror(errno);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
        const std::string why = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return why;
    }
    std::vector<std::string> args = {"korvane-render", "--worker"};
    args.insert(args.end(), options_.given_options.begin(), options_.given_options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, control[1], kControlDescriptor);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportDescriptor);
    const int spawned = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    ::close(control[1]);
    control_ = control[0];
    report_ = report[0];
    if (spawned == 0) return {};
    pid_ = -1;
    Close(control_);
    Close(report_);
    return std::strerror(spawned);
}

int WorkerProcess::End() {
    Close(control_);
    Close(report_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

SongResult WorkerProcess::Render(const std::string& song, const std::string& out,
                                 const std::function<void(uint64_t samples)>& played) {
    if (StopSignal().load() != 0) return Failed(kInterrupted);
    if (pid_ < 0) {
        if (const std::string why_not = Start(); !why_not.empty()) return Failed("cannot start a worker: " + why_not);
    }
    std::string request;
    PutText(request, song);
    PutText(request, out);
    if (WriteAll(control_, Message(kSong, request), true)) {
        Messages reports;
        for (;;) {
            pollfd waits[2] = {{report_, POLLIN, 0}, {control_ < 0 ? -1 : StopWakeDescriptor(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // A stop goes on to the worker as the hang-up of its control socket.
            if (waits[1].revents != 0) Close(control_);
            if (waits[0].revents == 0) continue;
            if (!reports.Fill(report_)) break;
            char tag = 0;
            std::string payload;
            while (reports.Next(tag, payload)) {
                uint64_t samples = 0;
                if (tag == kPlayed && Fields(payload).Get(samples)) played(samples);
                SongResult result;
                if (tag != kResult || !ReadResult(payload, result)) continue;
                // Stopped, it ends once it has taken its file away.
                if (control_ < 0) End();
                return result;
            }
        }
    }
    const int status = End();
    if (StopSignal().load() != 0) return Failed(kInterrupted);
    return Failed("the worker process " + HowItEnded(status));
}

int RunWorker(const RenderOptions& options) {
    // The control socket hangs up when the parent asks for a stop or is
    // gone; between songs, when it has none left, the stop asks nothing.
    std::thread([] {
        pollfd hang_up{kControlDescriptor, 0, 0};
        while (::poll(&hang_up, 1, -1) < 0 && errno == EINTR) {
        }
        AskToStop(SIGTERM);
    }).detach();
    auto send = [](char tag, const std::string& payload) {
        if (!WriteAll(kReportDescriptor, Message(tag, payload), false)) AskToStop(SIGPIPE);
    };
    Messages requests;
    for (;;) {
        char tag = 0;
        std::string payload;
        while (!requests.Next(tag, payload)) {
            if (!requests.Fill(kControlDescriptor)) return 0;
        }
        std::string song, out;
        Fields fields(payload);
        if (tag != kSong || !fields.Get(song) || !fields.Get(out)) return 2;
        uint64_t unreported = 0;
        auto report_played = [&] {
            std::string samples;
            PutValue(samples, unreported);
            send(kPlayed, samples);
            unreported = 0;
        };
        const SongResult result = RenderSong(
            song, out, options,
            [&](uint64_t samples) {
                unreported += samples;
                if (unreported >= kReportEvery) report_played();
            },
            StopSignal());
        if (unreported > 0) report_played();
        send(kResult, ResultPayload(result));
    }
}

}  // namespace render
