#include "recman/locator.h"

#include "recman/btrcall.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recman {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool TableNameOk(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    if (name[0] < 'a' || name[0] > 'z') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

} // namespace

bool LooksLikeLocator(std::string_view head) {
    const std::string_view magic = "recman-server";
    return head.substr(0, magic.size()) == magic;
}

bool ParseLocator(std::string_view text, Locator& locator, std::string& error) {
    locator = Locator{};
    if (text.size() > kLocatorMaxSize) {
        error = "longer than " + std::to_string(kLocatorMaxSize) + " bytes";
        return false;
    }
    for (char c : text)
        if (c == '\0') {
            error = "holds a zero byte";
            return false;
        }
    bool first = true, haveConnect = false, haveTable = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (first) {
            if (line != kLocatorMagic) {
                error = std::string("the first line is not \"") + kLocatorMagic + "\"";
                return false;
            }
            first = false;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": no \"=\"";
            return false;
        }
        std::string_view key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (key == "connect") {
            if (haveConnect || value.empty()) {
                error = "line " + std::to_string(lineNumber) + ": one non-empty connect line";
                return false;
            }
            locator.connect = std::string(value);
            haveConnect = true;
        } else if (key == "table") {
            if (haveTable || !TableNameOk(value)) {
                error = "line " + std::to_string(lineNumber) +
                        ": table is 1 to 40 of a-z 0-9 _, starting with a letter";
                return false;
            }
            locator.table = std::string(value);
            haveTable = true;
        } else {
            error = "line " + std::to_string(lineNumber) + ": unknown setting \"" +
                    std::string(key) + "\"";
            return false;
        }
    }
    if (first) {
        error = "empty";
        return false;
    }
    if (!haveConnect || !haveTable) {
        error = haveConnect ? "no table line" : "no connect line";
        return false;
    }
    return true;
}

std::string LocatorText(const Locator& locator) {
    return std::string(kLocatorMagic) + "\nconnect = " + locator.connect +
           "\ntable = " + locator.table + "\n";
}

int16_t ReadLocator(const std::string& nativePath, Locator& locator, bool& isLocator,
                    std::string* error) {
    isLocator = false;
    int fd;
    do {
        fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kOk;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kOk;
    }
    std::string text(kLocatorMaxSize + 1, '\0');
    size_t have = 0;
    while (have < text.size()) {
        ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    if (!LooksLikeLocator(text)) return kOk;
    isLocator = true;
    std::string why;
    if (!ParseLocator(text, locator, why)) {
        if (error) *error = "not a usable server file: " + why;
        return kInvalidFileName;
    }
    return kOk;
}

std::string LocatorIdentity(const Locator& locator) {
    return "server\x1f" + locator.connect + "\x1f" + locator.table;
}

} // namespace recman
