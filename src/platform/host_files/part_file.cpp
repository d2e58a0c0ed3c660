#include "platform/host_files/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

// Begins the file, created anew so that it is nobody else's, under
// NAME.part, or where that is taken or too long for the folder though NAME
// is not, under a short name unique to this process, named after the
// program so that one a killed run left is known for what it is.
int OpenTemporary(const std::string& path, std::string& temporary) {
    // Readable too, for a writer that edits what it wrote before (a FLAC
    // file's tags, known only at its end).
    constexpr int kNew = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    temporary = path + ".part";
    int fd = ::open(temporary.c_str(), kNew, 0666);
    if (fd >= 0 || (errno != EEXIST && errno != ENAMETOOLONG)) return fd;
    static std::atomic<unsigned> next{0};
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (;;) {
        const std::string name = std::string(program_invocation_short_name) + "-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(next++) + ".part";
        temporary = (folder / name).string();
        fd = ::open(temporary.c_str(), kNew, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

}  // namespace

std::unique_ptr<PartFile> PartFile::Create(const std::string& path, std::string& why_not) {
    std::string temporary;
    const int fd = OpenTemporary(path, temporary);
    if (fd < 0) {
        why_not = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<PartFile>(new PartFile(fd, path, std::move(temporary)));
}

std::unique_ptr<PartFile> PartFile::Adopt(int fd, std::string temporary) {
    return std::unique_ptr<PartFile>(new PartFile(fd, {}, std::move(temporary)));
}

PartFile::PartFile(int fd, std::string path, std::string temporary)
    : fd_(fd), path_(std::move(path)), temporary_(std::move(temporary)) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

PartFile::~PartFile() { Discard(); }

bool PartFile::Write(std::string_view bytes, std::string& why_not) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why_not = std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool PartFile::Commit(std::string& why_not) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        why_not = "the file could not be completed";
    } else if (!path_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        why_not = std::strerror(errno);
    } else {
        temporary_.clear();  // nothing left to take away
        return true;
    }
    Discard();
    return false;
}

void PartFile::Discard() {
    // Looked at before the file is closed: while it is held open (or
    // named), no file begun since can have its identity.
    struct stat st {};
    if (!temporary_.empty() && ::lstat(temporary_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        ::unlink(temporary_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    temporary_.clear();
}

}  // namespace platform
