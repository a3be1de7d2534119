// termrelay: runs a program on a pseudo-terminal of its own and relays it to the terminal it
// was started on (a tmux pane in the end-to-end tests), acting as the terminal features tmux
// does not have:
//   --charset NAME  the terminal works in a single-byte character set (ISO-8859-1, CP850 ...):
//                   the program's output is read in that set and shown in UTF-8, and typed
//                   UTF-8 reaches the program in that set ('?' where it has no character);
//   --resize        the terminal honours the window-size request ESC [ 8 ; rows ; cols t by
//                   resizing its tmux window (the relay follows the pane's size);
//   --feed FIFO     bytes read from the named pipe are typed with exact timing: each line holds
//                   hexadecimal bytes and "+N" pauses of N milliseconds ("1b +60 4f 50").
// The relay ends with the program's exit status.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iconv.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "termrelay: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(125);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes 0x80..0xFF of a single-byte character set in UTF-8, and back.
struct Charset {
    bool on = false;
    std::string upper[128];
    std::map<char32_t, char> back;
};

Charset LoadCharset(const char* name) {
    Charset cs;
    cs.on = true;
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) Die(std::string("character set ") + name);
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        char32_t out = 0;
        char* ip = &in;
        char* op = reinterpret_cast<char*>(&out);
        size_t il = 1, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) out = U'?';
        AppendUtf8(cs.upper[b - 0x80], out);
        cs.back.emplace(out, static_cast<char>(b));
    }
    iconv_close(cd);
    return cs;
}

// Watches the program's output for the window-size request ESC [ 8 ; rows ; cols t.
struct ResizeWatch {
    std::string pending; // a possible request seen so far
    bool Feed(char c, int& rows, int& cols) {
        if (c == '\033') {
            pending = "\033";
            return false;
        }
        if (pending.empty()) return false;
        pending += c;
        if (pending == "\033[" || pending == "\033[8" || pending == "\033[8;") return false;
        if (pending.size() > 20) {
            pending.clear();
            return false;
        }
        if (pending.compare(0, 4, "\033[8;") != 0) {
            pending.clear();
            return false;
        }
        if ((c >= '0' && c <= '9') || c == ';') return false;
        const bool request =
            c == 't' && std::sscanf(pending.c_str() + 4, "%d;%d", &rows, &cols) == 2;
        pending.clear();
        return request;
    }
};

// Typed bytes and pauses read from the feed pipe, done in order.
struct Feed {
    std::deque<std::string> steps; // "+N" pauses; anything else is bytes to type
    std::string partial;           // an unfinished line
    Clock::time_point readyAt = Clock::now();
};

void ParseFeedLine(Feed& feed, const std::string& line) {
    size_t i = 0;
    std::string bytes;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        const std::string token = line.substr(i, j - i);
        i = j;
        if (token.empty()) continue;
        if (token[0] == '+') {
            if (!bytes.empty()) feed.steps.push_back(bytes);
            bytes.clear();
            feed.steps.push_back(token);
        } else {
            bytes += static_cast<char>(std::strtol(token.c_str(), nullptr, 16));
        }
    }
    if (!bytes.empty()) feed.steps.push_back(bytes);
}

void StartResize(int rows, int cols) {
    const char* pane = std::getenv("TMUX_PANE");
    if (!pane || !std::getenv("TMUX")) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string x = std::to_string(cols), y = std::to_string(rows);
        ::execlp("tmux", "tmux", "resize-window", "-t", pane, "-x", x.c_str(), "-y", y.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* charsetName = nullptr;
    const char* feedPath = nullptr;
    bool honourResize = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--charset" && i + 1 < argc) {
            charsetName = argv[++i];
        } else if (a == "--feed" && i + 1 < argc) {
            feedPath = argv[++i];
        } else if (a == "--resize") {
            honourResize = true;
        } else if (a == "--") {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs("usage: termrelay [--charset NAME] [--resize] [--feed FIFO] -- program [args]\n",
                   stderr);
        return 125;
    }
    const Charset charset = charsetName ? LoadCharset(charsetName) : Charset{};

    winsize ws{};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) ws = winsize{25, 80, 0, 0};
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) Die("openpty");
    if (::pipe(signalPipe) != 0) Die("pipe");
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    sigaction(SIGCHLD, &sa, nullptr);

    const pid_t child = ::fork();
    if (child < 0) Die("fork");
    if (child == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::close(slave);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        ::execvp(argv[i], argv + i);
        std::perror(argv[i]);
        ::_exit(127);
    }
    ::close(slave);

    termios saved{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int feedFd = -1;
    if (feedPath) {
        feedFd =
            ::open(feedPath, O_RDWR | O_NONBLOCK); // read-write: no end of file between writers
        if (feedFd < 0) Die(feedPath);
    }

    Feed feed;
    ResizeWatch watch;
    std::string typed; // an unfinished UTF-8 character typed on the outer terminal
    int status = 0;
    bool childDone = false;
    char buf[4096];
    for (;;) {
        const Clock::time_point now = Clock::now();
        while (!feed.steps.empty() && now >= feed.readyAt) {
            const std::string step = feed.steps.front();
            feed.steps.pop_front();
            if (step[0] == '+' && step.size() > 1) {
                feed.readyAt =
                    Clock::now() + std::chrono::milliseconds(std::atoi(step.c_str() + 1));
                break;
            }
            WriteAll(master, step);
        }
        int timeout = -1;
        if (!feed.steps.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(feed.readyAt - Clock::now());
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        pollfd fds[4] = {{master, POLLIN, 0},
                         {signalPipe[0], POLLIN, 0},
                         {childDone ? -1 : STDIN_FILENO, POLLIN, 0},
                         {feedFd, POLLIN, 0}};
        if (::poll(fds, 4, timeout) < 0) {
            if (errno == EINTR) continue;
            Die("poll");
        }
        if (fds[1].revents & POLLIN) {
            char sig;
            if (::read(signalPipe[0], &sig, 1) == 1 && sig == SIGWINCH &&
                ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0)
                ::ioctl(master, TIOCSWINSZ, &ws);
            int st;
            pid_t done;
            while ((done = ::waitpid(-1, &st, WNOHANG)) > 0) {
                if (done == child) {
                    childDone = true;
                    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                }
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                break; // the program and everything it started closed the terminal
            }
            std::string out;
            for (ssize_t k = 0; k < n; ++k) {
                const auto b = static_cast<unsigned char>(buf[k]);
                int rows, cols;
                if (honourResize && watch.Feed(static_cast<char>(b), rows, cols))
                    StartResize(rows, cols);
                if (charset.on && b >= 0x80)
                    out += charset.upper[b - 0x80];
                else
                    out += static_cast<char>(b);
            }
            if (!WriteAll(STDOUT_FILENO, out)) break;
        }
        if (fds[2].revents & POLLIN) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                std::string in;
                if (!charset.on) {
                    in.assign(buf, static_cast<size_t>(n));
                } else {
                    typed.append(buf, static_cast<size_t>(n));
                    size_t k = 0;
                    while (k < typed.size()) {
                        const auto b = static_cast<unsigned char>(typed[k]);
                        const size_t len = b < 0x80         ? 1
                                           : (b >> 5) == 6  ? 2
                                           : (b >> 4) == 14 ? 3
                                                            : 1;
                        if (k + len > typed.size()) break;
                        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
                        for (size_t m = 1; m < len; ++m)
                            c = (c << 6) | (static_cast<unsigned char>(typed[k + m]) & 0x3F);
                        const auto it = charset.back.find(c);
                        in += c < 0x80                   ? static_cast<char>(c)
                              : it != charset.back.end() ? it->second
                                                         : '?';
                        k += len;
                    }
                    typed.erase(0, k);
                }
                WriteAll(master, in);
            }
        }
        if (feedFd >= 0 && (fds[3].revents & POLLIN)) {
            const ssize_t n = ::read(feedFd, buf, sizeof buf);
            if (n > 0) {
                feed.partial.append(buf, static_cast<size_t>(n));
                size_t nl;
                while ((nl = feed.partial.find('\n')) != std::string::npos) {
                    if (feed.steps.empty()) feed.readyAt = Clock::now();
                    ParseFeedLine(feed, feed.partial.substr(0, nl));
                    feed.partial.erase(0, nl + 1);
                }
            }
        }
    }
    if (!childDone) {
        int st;
        if (::waitpid(child, &st, 0) == child)
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return status;
}
