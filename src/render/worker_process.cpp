#include "render/worker_process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host_files/part_file.h"
#include "render/stop_signals.h"

namespace render {
namespace {

// Parent and worker talk over one socket, the worker's descriptor 3. Each
// message is a tag byte, a 32-bit length and the payload; both ends are the
// same program, so numbers go in their own byte order.
constexpr int kChannel = 3;
constexpr char kSong = 'S';    // parent to worker: the song's path and its output's
constexpr char kBegin = 'B';   // worker to parent: the song has loaded, and wants its file
constexpr char kFile = 'F';    // parent to worker: why no file could be begun, or none and the file's
                               // temporary name, its descriptor passed along
constexpr char kPlayed = 'P';  // worker to parent: 64-bit count of samples the chip played
constexpr char kResult = 'R';  // worker to parent: the SongResult, last of a song
// Played samples are reported a few seconds of sound at a time: often
// enough for the bar, and for a worker to see soon that its parent hung
// up, seldom enough to cost nothing.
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

// Messages taken from the socket as they arrive, with the descriptors
// passed along with them.
class Messages {
public:
    Messages() = default;
    ~Messages() {
        for (const int fd : passed_) ::close(fd);
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Takes in what the socket holds; false at its end, or once a stop
    // interrupts the wait.
    bool Fill(int fd) {
        char bytes[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        for (;;) {
            iovec data{bytes, sizeof bytes};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
            if (n < 0 && errno == EINTR && StopSignal().load() == 0) continue;
            if (n <= 0) return false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
                passed_.push_back(passed);
            }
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
    // The first descriptor passed along and not yet taken; -1 when none.
    int TakeDescriptor() {
        if (passed_.empty()) return -1;
        const int fd = passed_.front();
        passed_.pop_front();
        return fd;
    }

private:
    std::string pending_;
    std::deque<int> passed_;
};

// The next whole message; false at the socket's end, or once a stop
// interrupts the wait.
bool Receive(Messages& messages, char& tag, std::string& payload) {
    while (!messages.Next(tag, payload)) {
        if (!messages.Fill(kChannel)) return false;
    }
    return true;
}

// Sends `bytes`, and with their first the descriptor `passed` unless it is
// -1; false when the other end is gone. A socket's reader gone raises no
// SIGPIPE, which would stop the whole run.
bool Send(int fd, std::string_view bytes, int passed = -1) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    while (!bytes.empty()) {
        iovec data{const_cast<char*>(bytes.data()), bytes.size()};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (passed >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof passed);
            std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
        }
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
        passed = -1;
    }
    return true;
}

std::string ResultPayload(const SongResult& r) {
    std::string payload;
    PutValue(payload, uint8_t(r.outcome));
    PutValue(payload, r.seconds);
    PutValue(payload, r.clipped);
    for (const std::string* text : {&r.header.title, &r.header.composer, &r.header.remarks, &r.problem}) {
        PutText(payload, *text);
    }
    return payload;
}

bool ReadResult(std::string_view payload, SongResult& r) {
    Fields fields(payload);
    uint8_t outcome = 0;
    if (!fields.Get(outcome) || outcome > uint8_t(SongOutcome::kFailed) || !fields.Get(r.seconds) ||
        !fields.Get(r.clipped)) {
        return false;
    }
    r.outcome = SongOutcome(outcome);
    return fields.Get(r.header.title) && fields.Get(r.header.composer) && fields.Get(r.header.remarks) &&
           fields.Get(r.problem);
}

SongResult Failed(std::string problem) {
    SongResult result;
    result.problem = std::move(problem);
    return result;
}

// "ended by SIGKILL", "ended with status 2".
std::string HowItEnded(int status) {
    if (!WIFSIGNALED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
    if (const char* name = sigabbrev_np(WTERMSIG(status))) return std::string("ended by SIG") + name;
    return "ended by signal " + std::to_string(WTERMSIG(status));
}

// Hands the worker the file begun for its song; or, `file` null, why none could be.
bool SendFile(int socket, const platform::PartFile* file, const std::string& why_not) {
    std::string payload;
    PutText(payload, file != nullptr ? std::string() : why_not);
    PutText(payload, file != nullptr ? file->temporary() : std::string());
    return Send(socket, Message(kFile, payload), file != nullptr ? file->fd() : -1);
}

// The worker's result for a song whose file it completed: the file given
// its final name.
SongResult Completed(SongResult result, platform::PartFile* file, const std::string& out) {
    if (result.outcome == SongOutcome::kFailed) return result;
    if (file == nullptr) return Failed("the worker process wrote no file");
    std::string why_not;
    if (!file->Commit(why_not)) return Failed("cannot write " + out + ": " + why_not);
    return result;
}

// Whether descriptor 3 is a socket whose other end this process's parent
// made, as Start makes it: a worker started any other way (from a shell,
// say) was handed no song by a run.
bool StartedByParent() {
    int domain = 0;
    socklen_t domain_size = sizeof domain;
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    return ::getsockopt(kChannel, SOL_SOCKET, SO_DOMAIN, &domain, &domain_size) == 0 && domain == AF_UNIX &&
           ::getsockopt(kChannel, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 && peer.pid == ::getppid();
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
    // Both ends close on exec, so no other worker holds one; the worker's
    // becomes its descriptor 3.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::strerror(errno);
    std::vector<std::string> args = {"korvane-render", "--worker"};
    args.insert(args.end(), options_.given_options.begin(), options_.given_options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kChannel);
    const int spawned = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    socket_ = ends[0];
    if (spawned == 0) return {};
    pid_ = -1;
    Close(socket_);
    return std::strerror(spawned);
}

int WorkerProcess::End() {
    Close(socket_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

SongResult WorkerProcess::Render(const std::string& song, const std::string& out,
                                 const std::function<void(uint64_t samples)>& played) {
    if (StopSignal().load() != 0) return Failed(kInterrupted);
    std::string request;
    PutText(request, song);
    PutText(request, out);
    const std::string message = Message(kSong, request);
    if (pid_ < 0 || !Send(socket_, message)) {
        if (pid_ >= 0) End();
        if (const std::string why_not = Start(); !why_not.empty()) return Failed("cannot start a worker: " + why_not);
        if (!Send(socket_, message)) return Failed("the worker process " + HowItEnded(End()));
    }
    std::unique_ptr<platform::PartFile> file;  // begun once the song has loaded, removed unless completed
    Messages reports;
    for (;;) {
        pollfd waits[2] = {{socket_, POLLIN, 0}, {StopWakeDescriptor(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A stop goes on to the worker as the hang-up of its socket (End).
        if (waits[1].revents != 0 || !reports.Fill(socket_)) break;
        char tag = 0;
        std::string payload;
        while (reports.Next(tag, payload)) {
            uint64_t samples = 0;
            SongResult result;
            if (tag == kPlayed && Fields(payload).Get(samples)) {
                played(samples);
            } else if (tag == kBegin) {
                std::string why_not;
                file = platform::PartFile::Create(out, why_not);
                SendFile(socket_, file.get(), why_not);
            } else if (tag == kResult && ReadResult(payload, result)) {
                return Completed(std::move(result), file.get(), out);
            }
        }
    }
    // Stopped, or gone: the worker takes its file away as it ends, or
    // (killed, crashed) leaves it for ours to be removed with.
    const int status = End();
    if (StopSignal().load() != 0) return Failed(kInterrupted);
    return Failed("the worker process " + HowItEnded(status));
}

int RunWorker(const RenderOptions& options) {
    if (!StartedByParent()) {
        std::fputs("korvane-render: --worker is only for the worker processes a run starts itself\n", stderr);
        return 2;
    }
    // A parent gone (its stop, or its end) is seen as a report that cannot
    // be sent, and stops the song.
    auto send = [](char tag, const std::string& payload) {
        if (!Send(kChannel, Message(tag, payload))) AskToStop(SIGPIPE);
    };
    Messages messages;
    const BeginFile begin_file = [&](std::string& why_not) -> std::unique_ptr<platform::PartFile> {
        send(kBegin, {});
        char tag = 0;
        std::string payload, problem, temporary;
        if (!Receive(messages, tag, payload) || tag != kFile) {
            AskToStop(SIGPIPE);
            why_not = "the run has ended";
            return nullptr;
        }
        Fields file(payload);
        const int fd = messages.TakeDescriptor();
        if (!file.Get(problem) || !file.Get(temporary) || !problem.empty() || fd < 0) {
            if (fd >= 0) ::close(fd);
            why_not = problem.empty() ? "no file came from the run" : problem;
            return nullptr;
        }
        return platform::PartFile::Adopt(fd, temporary);
    };
    for (;;) {
        char tag = 0;
        std::string payload, song, out;
        // The end of the run, between songs; or a signal of its own while it waited.
        if (!Receive(messages, tag, payload)) break;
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
            song, out, begin_file, options,
            [&](uint64_t samples) {
                unreported += samples;
                if (unreported >= kReportEvery) report_played();
            },
            StopSignal());
        // Its unfinished file is gone by now.
        if (StopSignal().load() != 0) break;
        if (unreported > 0) report_played();
        send(kResult, ResultPayload(result));
    }
    if (const int signal = StopSignal().load(); signal != 0) EndBySignal(signal);
    return 0;
}

}  // namespace render
