/*
 * Carries messages over a Unix socket: a tag byte, a 32-bit size and the payload, with a file
 * descriptor alongside where one is given. Send writes until all bytes are out. On the receiving
 * side Fill adds what has arrived to pending_ and passed_, Next cuts whole messages from the
 * front, and TakeDescriptor hands out descriptors in the order they came. ResultPayload and
 * ReadResult must agree on the order of the fields.
 */
#include "render/worker_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "render/stop_signals.h"

namespace render {

void PutText(std::string& out, const std::string& text) {
    PutValue(out, uint32_t(text.size()));
    out += text;
}

bool Fields::Get(std::string& text) {
    uint32_t size = 0;
    // The size is checked against what is left, so a payload cut short fails and text keeps its
    // old value.
    if (!Get(size) || bytes_.size() < size) return false;
    text.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
}

std::string Message(char tag, const std::string& payload) {
    std::string message(1, tag);
    PutValue(message, uint32_t(payload.size()));
    return message + payload;
}

Messages::~Messages() {
    // Descriptors nobody took are still owned here.
    for (const int fd : passed_) ::close(fd);
}

bool Messages::Fill(int fd) {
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
        // An interrupted wait is taken up again unless a stop was asked; then it ends as a closed
        // socket would end it.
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

bool Messages::Next(char& tag, std::string& payload) {
    uint32_t size = 0;
    if (pending_.size() < 1 + sizeof size) return false;
    std::memcpy(&size, pending_.data() + 1, sizeof size);
    // A payload of 3 bytes needs 1 + 4 + 3 = 8; with only 7 here nothing is consumed, and Receive
    // fills again.
    if (pending_.size() < 1 + sizeof size + size_t(size)) return false;
    tag = pending_[0];
    payload = pending_.substr(1 + sizeof size, size);
    pending_.erase(0, 1 + sizeof size + size_t(size));
    return true;
}

// The caller owns the descriptor from here on; -1 when none is waiting.
int Messages::TakeDescriptor() {
    if (passed_.empty()) return -1;
    const int fd = passed_.front();
    passed_.pop_front();
    return fd;
}

bool Receive(Messages& messages, char& tag, std::string& payload) {
    // One read may bring several messages, so those already pending go first.
    while (!messages.Next(tag, payload)) {
        if (!messages.Fill(kChannel)) return false;
    }
    return true;
}

bool Send(int fd, std::string_view bytes, int passed) {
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
        // Without MSG_NOSIGNAL a closed other end would raise SIGPIPE here instead of returning an
        // error.
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
        // The descriptor went with the first bytes; another turn for the rest must not send it
        // twice.
        passed = -1;
    }
    return true;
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
    // The range is checked before the cast, so an unknown byte never becomes a SongOutcome.
    if (!fields.Get(outcome) || outcome > uint8_t(SongOutcome::kFailed) || !fields.Get(r.seconds)) return false;
    r.outcome = SongOutcome(outcome);
    return fields.Get(r.header.title) && fields.Get(r.header.composer) && fields.Get(r.header.remarks) &&
           fields.Get(r.problem);
}

// Whether descriptor 3 is a socket whose other end this process's parent
// made, as Start makes it: a worker started any other way (from a shell,
// say) was handed no song by a run.
bool StartedByParent() {
    int domain = 0;
    socklen_t domain_size = sizeof domain;
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    // The peer's pid was recorded when the sockets were connected, so this fails once that parent
    // has gone and getppid names another process.
    return ::getsockopt(kChannel, SOL_SOCKET, SO_DOMAIN, &domain, &domain_size) == 0 && domain == AF_UNIX &&
           ::getsockopt(kChannel, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 && peer.pid == ::getppid();
}

}  // namespace render
