#include "render/worker_process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host_files/part_file.h"
#include "render/stop_signals.h"
#include "render/worker_channel.h"

namespace render {
namespace {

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

}  // namespace render
