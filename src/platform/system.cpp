#include "platform/system.h"

#include "platform/codepage.h"
#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

std::string GetEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? Utf8ToCp850(value) : std::string();
}

void SetEnvironment(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), Cp850ToUtf8(value).c_str(), 1);
}

namespace {

// Folds a UTF-8 name to small letters for comparison: ASCII and the Latin-1 capitals.
std::string FoldName(std::string_view utf8) {
    std::string cp = Utf8ToCp850(utf8);
    std::string out;
    for (char c : cp) {
        char32_t u = Cp850ToUnicode(static_cast<uint8_t>(c));
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) u += 0x20;
        AppendUtf8(out, u);
    }
    return out;
}

bool Exists(const std::string& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to case, or the empty text.
std::string FindCaseBlind(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string wanted = FoldName(name), found;
    while (dirent* e = ::readdir(d)) {
        if (FoldName(e->d_name) == wanted) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

bool IsAbsolutePath(std::string_view systemPath) {
    return !systemPath.empty() && (systemPath[0] == '/' || systemPath[0] == '\\');
}

std::string NativePath(std::string_view systemPath) {
    std::string path = Cp850ToUtf8(systemPath);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return path;

    std::string out = path[0] == '/' ? "/" : "";
    size_t pos = path[0] == '/' ? 1 : 0;
    bool searching = true;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (!part.empty()) {
            std::string candidate = out + part;
            if (searching && part != "." && part != ".." && !Exists(candidate)) {
                std::string other = FindCaseBlind(out, part);
                if (other.empty())
                    searching = false; // nothing further down exists either
                else
                    part = other;
            }
            out += part;
        }
        if (slash < path.size()) out += '/';
        pos = slash + 1;
    }
    return out;
}

bool FileExists(std::string_view systemPath) {
    struct stat st;
    return ::stat(NativePath(systemPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view systemPath) {
    struct stat st;
    return ::stat(NativePath(systemPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(std::string_view systemPath) {
    return ::unlink(NativePath(systemPath).c_str()) == 0;
}

bool ChangeDirectory(std::string_view systemPath) {
    std::string native = NativePath(systemPath);
    return !native.empty() && ::chdir(native.c_str()) == 0;
}

std::string CurrentDirectory() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    std::string dir = Utf8ToCp850(buf.data());
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

namespace {

// The one way files are opened. The open never waits (a FIFO without a writer, a device), and
// only a regular file is kept; noFollow refuses a symbolic link as the last component, and
// soleName refuses a file with other names (another name may be someone else's file).
// truncate empties the file only after those checks, so nothing else is ever emptied.
FileHandle OpenWith(std::string_view systemPath, int flags, bool noFollow = false,
                    bool soleName = false, bool truncate = false) {
    std::string native = NativePath(systemPath);
    if (native.empty()) return nullptr;
    int fd =
        ::open(native.c_str(), flags | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0), 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    const int fdFlags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (soleName && st.st_nlink != 1) ||
        fdFlags < 0 || ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0 ||
        (truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    const char* mode = (flags & O_ACCMODE) == O_RDONLY ? "rb" : "r+b";
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return FileHandle(f);
}

} // namespace

FileHandle OpenShared(std::string_view systemPath) { return OpenWith(systemPath, O_RDONLY); }
FileHandle OpenReadWrite(std::string_view systemPath) { return OpenWith(systemPath, O_RDWR); }
FileHandle OpenCreate(std::string_view systemPath) {
    return OpenWith(systemPath, O_RDWR | O_CREAT, false, false, true);
}
FileHandle OpenOrCreate(std::string_view systemPath) {
    return OpenWith(systemPath, O_RDWR | O_CREAT);
}

bool CloseFile(FileHandle& file) {
    std::FILE* f = file.release();
    return f && std::fclose(f) == 0; // fclose flushes first and reports either failure
}

FileHandle OpenWorkFile(std::string_view systemPath, WorkFileMode mode) {
    switch (mode) {
    case WorkFileMode::Read:
        return OpenWith(systemPath, O_RDONLY, true);
    case WorkFileMode::Update:
        return OpenWith(systemPath, O_RDWR, true, true);
    case WorkFileMode::Keep:
        return OpenWith(systemPath, O_RDWR | O_CREAT, true, true);
    case WorkFileMode::Replace:
        return OpenWith(systemPath, O_RDWR | O_CREAT, true, true, true);
    }
    return nullptr;
}

bool ReadWorkFile(std::string_view systemPath, size_t maxBytes, std::string& data) {
    data.clear();
    FileHandle f = OpenWorkFile(systemPath, WorkFileMode::Read);
    if (!f) return false;
    char buf[4096];
    while (data.size() < maxBytes) {
        const size_t n = std::fread(buf, 1, std::min(sizeof buf, maxBytes - data.size()), f.get());
        if (n == 0) break;
        data.append(buf, n);
    }
    return !std::ferror(f.get());
}

bool WriteWorkFile(std::string_view systemPath, std::string_view data) {
    FileHandle f = OpenWorkFile(systemPath, WorkFileMode::Replace);
    if (!f) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), f.get()) == data.size();
    return FinishWrittenFile(f, written);
}

bool FinishWrittenFile(FileHandle& file, bool writesOk) {
    if (!file) return false;
    std::FILE* f = file.get();
    if (!writesOk || std::fflush(f) != 0) {
        // What is still buffered is dropped, not written after the emptying.
        __fpurge(f);
        (void)!::ftruncate(::fileno(f), 0);
        CloseFile(file);
        return false;
    }
    return CloseFile(file);
}

namespace {
LocalDay fixedToday{0, 0, 0};
}

LocalDay Today() {
    if (fixedToday.year != 0) return fixedToday;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SetTodayForTests(LocalDay day) { fixedToday = day; }

void PauseMs(int32_t ms) {
    FlushConsole(); // what was drawn before a pause is seen during it
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double RandomUnit() {
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

} // namespace platform
