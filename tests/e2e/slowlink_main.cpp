// slowlink: a TCP relay on the loopback address that holds every piece of data a client sends
// for a while before passing it on to the server, as a slow network link would. The
// end-to-end tests put it between the program and the database server so that a listing takes
// long enough for the server to be stopped in the middle of it.
//
//   slowlink LISTEN_PORT SERVER_PORT DELAY_MS
//
// Prints "ready" once it listens, then a line "request" each time it passes a piece of a
// client's data on (written whole, so that several connections can share one log file).
// A connection ends when either side closes.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* p, ssize_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

void Relay(int client, int serverPort, int delayMs) {
    int server = Connect(serverPort);
    if (server < 0) return;
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[65536];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            if (i == 0) ::usleep(static_cast<useconds_t>(delayMs) * 1000);
            if (!SendAll(fds[1 - i].fd, buf, n)) return;
            if (i == 0) (void)!::write(1, "request\n", 8);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: slowlink LISTEN_PORT SERVER_PORT DELAY_MS\n");
        return 2;
    }
    const int listenPort = std::atoi(argv[1]), serverPort = std::atoi(argv[2]),
              delayMs = std::atoi(argv[3]);
    std::signal(SIGCHLD, SIG_IGN); // relays end on their own
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(listenPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("slowlink");
        return 1;
    }
    (void)!::write(1, "ready\n", 6);
    for (;;) {
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (::fork() == 0) {
            ::close(listener);
            Relay(client, serverPort, delayMs);
            _exit(0);
        }
        ::close(client);
    }
}
