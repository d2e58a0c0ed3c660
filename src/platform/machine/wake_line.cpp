#include "platform/machine/wake_line.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {

WakeLine::WakeLine() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "no eventfd for the machine's wake line");
}

WakeLine::~WakeLine() { ::close(fd_); }

void WakeLine::Raise() const {
    const uint64_t one = 1;
    // A counter at its limit is raised already.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool WakeLine::Take() const {
    uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == ssize_t(sizeof count);
}

}  // namespace platform
