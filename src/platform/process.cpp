#include "platform/process.h"

#include "platform/codepage.h"
#include "platform/system.h"
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The child that holds the terminal, and the ending signal received while it runs.
volatile sig_atomic_t runningChild = 0;
volatile sig_atomic_t endingSignal = 0;

// SIGTERM or SIGHUP while a child runs: the child is asked to end the same way (it gives the
// terminal back itself), and this program ends after it.
void ForwardEndingSignal(int sig) {
    endingSignal = sig;
    if (runningChild > 0) ::kill(runningChild, sig);
}

// A child that has not ended this long after the ending signal is killed.
constexpr int kEndWaitMs = 5000;

} // namespace

bool RunProcess(const std::vector<std::string>& args) {
    int ignored = 0;
    return RunProcess(args, ignored);
}

bool RunProcess(const std::vector<std::string>& args, int& exitStatus) {
    exitStatus = 0;
    if (args.empty() || args[0].empty()) return false;
    std::vector<std::string> native;
    const std::string& program = args[0];
    const bool isPath = program.find_first_of("\\/") != std::string::npos;
    native.push_back(isPath ? NativePath(program) : Cp850ToUtf8(program));
    for (size_t i = 1; i < args.size(); ++i)
        native.push_back(Cp850ToUtf8(args[i]));
    std::vector<char*> argv;
    for (std::string& a : native)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through a pipe that closes on a successful one.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;

    SuspendTerminal();
    // While the child runs, the terminal's interrupt keys are the child's business.
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    struct sigaction forward {
    }, oldTerm{}, oldHup{};
    forward.sa_handler = ForwardEndingSignal;
    sigemptyset(&forward.sa_mask);
    endingSignal = 0;
    // A signal this program ignores (nohup) stays ignored.
    sigaction(SIGTERM, nullptr, &oldTerm);
    sigaction(SIGHUP, nullptr, &oldHup);
    if (oldTerm.sa_handler != SIG_IGN) sigaction(SIGTERM, &forward, nullptr);
    if (oldHup.sa_handler != SIG_IGN) sigaction(SIGHUP, &forward, nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        // Killed outright, the parent cannot pass its end on: the child ends with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::close(report[0]);
        ::execvp(argv[0], argv.data());
        const int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    bool started = false;
    if (pid > 0) {
        runningChild = pid;
        if (endingSignal) ::kill(pid, endingSignal); // it came before the child was known
        int err = 0;
        ssize_t n;
        do {
            n = ::read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        started = n == 0; // closed by the exec
        int status;
        for (int waited = 0;;) {
            const pid_t r = ::waitpid(pid, &status, endingSignal ? WNOHANG : 0);
            if (r == pid) {
                exitStatus = WIFEXITED(status)     ? WEXITSTATUS(status)
                             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                   : 0;
                break;
            }
            if (r < 0 && errno != EINTR) break;
            if (r == 0) { // ending: the child is given a little time, then killed
                if (waited >= kEndWaitMs) ::kill(pid, SIGKILL);
                ::usleep(20 * 1000);
                waited += 20;
            }
        }
        runningChild = 0;
    }
    ::close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    if (const int sig = endingSignal) {
        // The child has given the terminal back: this program ends as the signal asked.
        EndTerminal();
        std::raise(sig);
    }
    ResumeTerminal();
    return started;
}

} // namespace platform
