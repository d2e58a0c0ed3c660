#include "platform/console/page_dump.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/code_page/cp437.h"
#include "platform/host_files/output_file.h"

namespace platform {
namespace {

// The path comes from the environment: shown through the glyph table.
void Report(std::string_view before, const std::string& path, std::string_view after) {
    std::string message(before);
    AppendCp437(message, path);
    message += after;
    message += '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message.data(), message.size());
}

}  // namespace

void WritePageDump(PageView page, const std::string& path) {
    std::string why_not;
    const int fd = OpenOutputFile(path, why_not);
    if (fd < 0) return Report("Cannot write the page dump to ", path, ": " + why_not);
    bool written = true;
    for (size_t done = 0; written && done < page.size();) {
        const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += size_t(n);
    }
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && written) written = false;
    if (written) return;
    Report("Cannot write the page dump to ", path, std::string(": ") + std::strerror(error));
}

void ReportPageDumpRefused(const std::string& path) {
    Report("KORVANE_PAGE_DUMP=", path,
           " names a file on the command line and would replace it; no page dump was written.");
}

}  // namespace platform
