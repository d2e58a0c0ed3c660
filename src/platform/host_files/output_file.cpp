#include "platform/host_files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kFifo[] = "a FIFO, which would hold the run up until something read it";

}  // namespace

int OpenOutputFile(const std::string& path, std::string& why_not) {
    // Without O_NONBLOCK, opening a FIFO nobody reads waits for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        why_not =
            error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) ? kFifo : std::strerror(error);
        return -1;
    }
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        ::close(fd);
        why_not = kFifo;
        return -1;
    }
    // Writes wait as they usually do (on a device).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace platform
