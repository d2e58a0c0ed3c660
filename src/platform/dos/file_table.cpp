#include "platform/dos/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos/dos_errors.h"

namespace platform {
namespace {

// A host errno as DOS reports it: a plain error, or a hardware fault.
FileOutcome FromErrno(int err, uint8_t io_fault) {
    FileOutcome out;
    switch (err) {
        case ENOENT: out.error = kFileNotFound; break;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: out.error = kPathNotFound; break;
        case EMFILE:
        case ENFILE: out.error = kTooManyOpenFiles; break;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY: out.error = kAccessDenied; break;
        case EBADF: out.error = kInvalidHandle; break;
        case EROFS: out.critical = kWriteProtected; break;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: out.critical = kDriveNotReady; break;
        case EIO: out.critical = io_fault; break;
        default: out.critical = kGeneralFailure; break;
    }
    return out;
}

constexpr uint16_t kDeviceNul = FileTable::kIsDevice | FileTable::kIsNul;
constexpr uint16_t kDeviceConsole = FileTable::kIsDevice | FileTable::kIsConsoleInput | FileTable::kIsConsoleOutput;
constexpr uint16_t kDeviceOther = FileTable::kIsDevice;

}  // namespace

FileTable::FileTable() {
    // stdin, stdout, stderr, aux, prn: character devices with no host side.
    for (int h = 0; h < 5; ++h) {
        entries_[h] = Entry{true, -1, true, false, 2, h < 3 ? kDeviceConsole : kDeviceOther};
    }
}

FileTable::~FileTable() {
    for (Entry& e : entries_) {
        if (e.used && e.fd >= 0) ::close(e.fd);
    }
}

FileTable::Entry* FileTable::Find(uint16_t handle) {
    if (handle >= kHandles || !entries_[handle].used) return nullptr;
    return &entries_[handle];
}

const FileTable::Entry* FileTable::Find(uint16_t handle) const { return const_cast<FileTable*>(this)->Find(handle); }

FileOutcome FileTable::Open(const HostPath& where, uint8_t access) {
    FileOutcome out;
    if (where.error != 0) {
        out.error = where.error;
        return out;
    }
    if (access > 2) {
        out.error = kInvalidAccessCode;
        return out;
    }
    int slot = -1;
    for (int h = 0; h < kHandles; ++h) {
        if (!entries_[h].used) {
            slot = h;
            break;
        }
    }
    if (slot < 0) {
        out.error = kTooManyOpenFiles;
        return out;
    }
    Entry entry;
    entry.used = true;
    entry.drive = where.drive;
    if (where.dos_device) {
        entry.device = true;
        entry.writable = where.path == "NUL";
        entry.device_info = where.path == "NUL" ? kDeviceNul : where.path == "CON" ? kDeviceConsole : kDeviceOther;
        entries_[slot] = entry;
        out.value = uint16_t(slot);
        return out;
    }
    struct stat st;
    if (stat(where.path.c_str(), &st) != 0) return FromErrno(errno, kReadFault);
    if (S_ISDIR(st.st_mode)) {
        out.error = kAccessDenied;
        return out;
    }
    // DOS's read-only attribute: no write bit at all. It holds for root too,
    // who could write the file anyway.
    const bool read_only = S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    if (read_only && access == 1) {
        out.error = kAccessDenied;
        return out;
    }
    static const int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Non-blocking open, so a FIFO without a writer cannot hang the machine.
    const auto open_as = [&](int mode) { return ::open(where.path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); };
    int fd = open_as(kModes[read_only ? 0 : access]);
    entry.writable = fd >= 0 && access != 0 && !read_only;
    if (fd < 0 && access == 2 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int refused = errno;
        fd = open_as(O_RDONLY);
        if (fd < 0) errno = refused;
    }
    if (fd < 0) return FromErrno(errno, kReadFault);
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        out.error = kAccessDenied;
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        entry.device = true;
        entry.device_info = kDeviceOther;
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        entry.device_info = uint16_t(where.drive & 0x3F);
    }
    entry.fd = fd;
    entries_[slot] = entry;
    out.value = uint16_t(slot);
    return out;
}

FileOutcome FileTable::Read(uint16_t handle, uint16_t count, Memory& memory, FarPtr dest) {
    FileOutcome out;
    Entry* e = Find(handle);
    if (e == nullptr) {
        out.error = kInvalidHandle;
        return out;
    }
    if (e->fd < 0 || count == 0) return out;  // DOS devices without a host side read nothing
    std::vector<uint8_t> buffer(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(e->fd, buffer.data() + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return FromErrno(errno, kReadFault);
        }
        if (n == 0) break;
        got += size_t(n);
        if (e->device) break;  // a device hands over what it has, once
    }
    memory.CopyIn(dest.Linear(), std::span<const uint8_t>(buffer.data(), got));
    out.value = uint32_t(got);
    return out;
}

FileOutcome FileTable::Write(uint16_t handle, uint16_t count, const Memory& memory, FarPtr source) {
    FileOutcome out;
    Entry* e = Find(handle);
    if (e == nullptr) {
        out.error = kInvalidHandle;
        return out;
    }
    if (!e->writable) {
        out.error = kAccessDenied;
        return out;
    }
    if (e->fd < 0) {  // NUL takes everything
        out.value = count;
        return out;
    }
    if (count == 0) {
        const off_t at = ::lseek(e->fd, 0, SEEK_CUR);
        if (!e->device && (at < 0 || ::ftruncate(e->fd, at) != 0)) return FromErrno(errno, kWriteFault);
        return out;
    }
    std::vector<uint8_t> buffer(count);
    memory.CopyOut(source.Linear(), buffer);
    size_t put = 0;
    while (put < count) {
        const ssize_t n = ::write(e->fd, buffer.data() + put, count - put);
        if (n < 0) {
            if (errno == EINTR) continue;
            // DOS tells a full disk by the bytes it could not write.
            if (errno == EAGAIN || errno == ENOSPC) break;
            return FromErrno(errno, kWriteFault);
        }
        put += size_t(n);
    }
    out.value = uint32_t(put);
    return out;
}

FileOutcome FileTable::Seek(uint16_t handle, uint8_t origin, int32_t offset) {
    FileOutcome out;
    Entry* e = Find(handle);
    if (e == nullptr) {
        out.error = kInvalidHandle;
        return out;
    }
    if (origin > 2) {
        out.error = kInvalidFunction;
        return out;
    }
    if (e->device) return out;  // a character device has no position
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t pos = ::lseek(e->fd, off_t(offset), kWhence[origin]);
    if (pos < 0) {
        if (errno == EINVAL) {
            out.error = kInvalidFunction;
            return out;
        }
        return FromErrno(errno, kReadFault);
    }
    // FAT sizes are 32-bit: a larger host file reports the largest one.
    out.value = pos > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : uint32_t(pos);
    return out;
}

FileOutcome FileTable::Close(uint16_t handle) {
    FileOutcome out;
    Entry* e = Find(handle);
    if (e == nullptr) {
        out.error = kInvalidHandle;
        return out;
    }
    const int fd = e->fd;
    *e = Entry{};
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return FromErrno(errno, kWriteFault);
    return out;
}

FileOutcome FileTable::DeviceInfo(uint16_t handle) const {
    FileOutcome out;
    const Entry* e = Find(handle);
    if (e == nullptr) {
        out.error = kInvalidHandle;
        return out;
    }
    out.value = e->device_info;
    return out;
}

}  // namespace platform
