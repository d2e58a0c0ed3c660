#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A file written under a temporary name beside its final one and renamed
// only once complete, so an interrupted or failed run never leaves a
// truncated file under the final name, and a failure leaves no file at all.
// The temporary file is created anew, so it is this writer's alone: two
// runs given one name each write a whole file of their own, and the last to
// complete has the name.
class PartFile {
public:
    // Null when the file cannot be begun, with the reason in `why_not`.
    static std::unique_ptr<PartFile> Create(const std::string& path, std::string& why_not);
    // A file another process began (Create) and gives its final name once
    // this one has completed it: its open descriptor `fd`, taken over, and
    // its temporary name. Commit only completes it; Discard takes it away.
    static std::unique_ptr<PartFile> Adopt(int fd, std::string temporary);
    // Without a Commit the temporary file is closed and removed.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // The open file, for a writer to write through (and read back).
    int fd() const { return fd_; }
    // The name the file has until it is complete: NAME.part beside it, or,
    // where that name is taken (another run's, or one a killed run left) or
    // too long for the folder, a short one of this process's own.
    const std::string& temporary() const { return temporary_; }

    // Writes all of `bytes`; false with the reason.
    bool Write(std::string_view bytes, std::string& why_not);
    // Closes the file and gives it its final name (an adopted file keeps
    // its temporary one, for the process that began it to rename); false
    // with the reason, the file removed.
    bool Commit(std::string& why_not);
    // Closes the file and removes it now. Two processes share an adopted
    // file and each may take it away: the temporary name is removed only
    // while it still names this file, never a file another run has since
    // begun under it.
    void Discard();

private:
    PartFile(int fd, std::string path, std::string temporary);

    int fd_;
    std::string path_;       // empty for an adopted file: its beginner renames it
    std::string temporary_;  // empty once there is nothing to take away
    dev_t device_ = 0;       // the file's identity, while fd_ is open
    ino_t inode_ = 0;
};

}  // namespace platform
