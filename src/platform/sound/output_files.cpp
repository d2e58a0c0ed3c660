#include "platform/sound/output_files.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_files/output_file.h"
#include "platform/host_files/sound_part_file.h"
#include "platform/opl/opl.h"

namespace platform {

std::unique_ptr<LogFile> LogFile::Create(const std::string& path, std::string& why_not) {
    const int fd = OpenOutputFile(path, why_not);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        why_not = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<LogFile>(new LogFile(file));
}

LogFile::~LogFile() { Close(); }

// Each batch of lines goes to the file at once, so a log can be read while
// the music plays.
void LogFile::Append(std::string_view text) {
    if (file_ == nullptr) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) failed_ = true;
}

bool LogFile::Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

std::unique_ptr<SoundPartFile> StartRecording(const std::string& path, std::string& why_not) {
    // "-" is standard output to most tools: a binary recording there would
    // be written over the page.
    if (path == "-") {
        why_not = "a recording goes to a file, not to standard output";
        return nullptr;
    }
    // The final name is only ever renamed onto, never opened: a link would
    // be replaced rather than followed, and a device or a FIFO lose its name.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why_not = "only a regular file or a new name takes a recording";
        return nullptr;
    }
    return SoundPartFile::Create(path, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, kOplSampleRate, 1, why_not);
}

}  // namespace platform
