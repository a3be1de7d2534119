#include "zazirivi/savedfile.h"

#include "platform/system.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zazirivi {

namespace {

// A name beside the target that no other file holds, created empty with the permissions a new
// file gets; empty when none could be made (the directory is missing or not writable).
std::string FreshNameBeside(const std::string& target) {
    const std::filesystem::path path(target);
    const std::string directory = path.has_parent_path() ? path.parent_path().string() + "/" : "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory + "." + path.filename().string() + "." +
                                 std::to_string(::getpid()) + "-" + std::to_string(attempt) +
                                 ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

} // namespace

int16_t SaveFile(std::string_view systemPath, const FileWriter& write) {
    const std::string target = platform::NativePath(systemPath);
    if (target.empty() || std::filesystem::is_directory(target)) return 1;
    const std::string temporary = FreshNameBeside(target);
    if (temporary.empty()) return 1;
    bool ok = write(temporary);
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok ? 0 : 1;
}

bool OpenOutput(OutputFile& out, const std::string& nativePath) {
    out.file = std::fopen(nativePath.c_str(), "wb");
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
