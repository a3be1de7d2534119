#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(ProcessTest, StartsWithArgumentsAsGivenAndWaits) {
    char pattern[] = "/tmp/orb-proc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string target = dir + "/a file; echo injected";
    // The arguments reach the program one by one, blanks and shell characters untouched, and
    // RunProcess returns only when the program has ended.
    EXPECT_TRUE(platform::RunProcess(
        {"sh", "-c", "sleep 0.2; printf '%s' \"$1\" > \"$2\"", "sh", "caf\x82 $HOME `x`", target}));
    std::ifstream in(target);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "caf\xC3\xA9 $HOME `x`");
    std::filesystem::remove_all(dir);
}

TEST(ProcessTest, ReportsWhetherTheProgramStarted) {
    EXPECT_TRUE(platform::RunProcess({"false"})); // started; its status is not looked at
    EXPECT_FALSE(platform::RunProcess({"/nonexistent/ZAZIRIVI"}));
    EXPECT_FALSE(platform::RunProcess({"orbicade-no-such-program"}));
    EXPECT_FALSE(platform::RunProcess({}));
    EXPECT_FALSE(platform::RunProcess({""}));
}

// The exit status a caller passes on (the listing made without an operator ends with the print
// program's status): as the program gave it, or 128 + the signal that ended it.
TEST(ProcessTest, GivesTheExitStatus) {
    const struct {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 6", 6}, {"exit 255", 255}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        int status = -1;
        EXPECT_TRUE(platform::RunProcess({"sh", "-c", c.script}, status));
        EXPECT_EQ(status, c.status);
    }
}

// Asked to end (SIGTERM, SIGHUP) while a child runs, the program passes the signal on to the
// child, waits for it, and ends the same way: no child is left running on the terminal.
TEST(ProcessTest, EndingSignalEndsTheChildToo) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        char pattern[] = "/tmp/orb-proc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string pidFile = std::string(pattern) + "/child";
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            platform::RunProcess(
                {"sh", "-c", "echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 30", pidFile});
            ::_exit(0); // not reached: the signal ends the program
        }
        pid_t child = 0;
        for (int i = 0; i < 200 && child == 0; ++i) {
            std::ifstream(pidFile) >> child;
            if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(child, 0);
        const auto start = std::chrono::steady_clock::now();
        ::kill(program, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_NE(::kill(child, 0), 0); // the child is gone (reaped by the program)
        std::filesystem::remove_all(pattern);
    }
}

} // namespace
