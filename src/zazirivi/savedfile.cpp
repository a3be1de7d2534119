#include "zazirivi/savedfile.h"

#include "platform/system.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zazirivi {

namespace {

// The save is written in a directory of its own made beside the target (only this user may
// enter it), so nothing another user of a shared directory prepares (a link, a FIFO, a file
// swapped in under the name) can receive it; the file then moves into place with one rename
// in the same directory. Empty when no such directory could be made.
std::string PrivateDirectoryBeside(const std::string& target) {
    const std::filesystem::path path(target);
    std::string pattern =
        (path.has_parent_path() ? path.parent_path().string() + "/" : std::string()) +
        ".zazirivi-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

int16_t SaveFile(std::string_view systemPath, const FileWriter& write) {
    const std::string target = platform::NativePath(systemPath);
    if (target.empty() || std::filesystem::is_directory(target)) return 1;
    const std::string directory = PrivateDirectoryBeside(target);
    if (directory.empty()) return 1;
    const std::string temporary = directory + "/" + std::filesystem::path(target).filename().string();
    bool ok = write(temporary);
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    ::rmdir(directory.c_str());
    return ok ? 0 : 1;
}

bool OpenOutput(OutputFile& out, const std::string& nativePath) {
    // A new file only: never through a link, never into something already there.
    const int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    out.file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !out.file) ::close(fd);
    out.ok = out.file != nullptr;
    return out.ok;
}

void Put(OutputFile& out, std::string_view bytes) {
    if (!out.ok || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) out.ok = false;
}

bool CloseOutput(OutputFile& out) {
    if (!out.file) return false;
    if (std::fflush(out.file) != 0) out.ok = false;
    if (out.ok && ::fsync(::fileno(out.file)) != 0) out.ok = false;
    if (std::fclose(out.file) != 0) out.ok = false;
    out.file = nullptr;
    return out.ok;
}

} // namespace zazirivi
