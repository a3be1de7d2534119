#include "platform/system.h"

#include "support/hostile.h"
#include "support/tempdir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using testsupport::TempDir;

TEST(NativePath, BackslashesBecomeSlashesAndCaseIsFoundCaseBlind) {
    TempDir dir;
    dir.Write("DADES/FinquesV.dat", "x");
    const std::string root = dir.Path();
    // An installation copied from another system: the program asks with other letter cases.
    EXPECT_EQ(platform::NativePath(root + "dades\\FINQUESV.DAT"), root + "DADES/FinquesV.dat");
    EXPECT_TRUE(platform::FileExists(root + "Dades\\finquesv.dat"));
    // A file that does not exist keeps the case it is given, below the directory found.
    EXPECT_EQ(platform::NativePath(root + "dades\\Nou.dat"), root + "DADES/Nou.dat");
    EXPECT_EQ(platform::NativePath(root + "Falta\\Nou.dat"), root + "Falta/Nou.dat");
}

TEST(NativePath, AccentedNamesAndDriveLetters) {
    TempDir dir;
    dir.Write("Relació.txt", "x");
    // "RELACIÓ.TXT" in code page 850: Ó is 0xE0.
    EXPECT_EQ(platform::NativePath(dir.Path() + "RELACI\xE0.TXT"), dir.Path() + "Relació.txt");
    EXPECT_EQ(platform::NativePath("C:\\x\\a.b"), "C:/x/a.b");
    EXPECT_EQ(platform::NativePath(""), "");
}

TEST(Files, OpenModes) {
    TempDir dir;
    const std::string path = dir.Path() + "f.txt";
    EXPECT_EQ(platform::OpenShared(path), nullptr);
    EXPECT_EQ(platform::OpenReadWrite(path), nullptr);
    {
        auto f = platform::OpenOrCreate(path);
        ASSERT_NE(f, nullptr);
        std::fputs("kept", f.get());
    }
    EXPECT_NE(platform::OpenOrCreate(path), nullptr); // an existing file is not emptied
    EXPECT_EQ(testsupport::ReadFile(path), "kept");
    EXPECT_NE(platform::OpenCreate(path), nullptr); // create empties it
    EXPECT_EQ(testsupport::ReadFile(path), "");
    EXPECT_EQ(platform::OpenShared(dir.Path()), nullptr); // a directory is not a file
}

// Whatever someone else left under a work file's name is never opened, in any mode: the
// foreign file behind a link stays as it is, and nothing waits on a FIFO.
TEST(WorkFiles, OnlyARegularFileOfItsOwnIsOpened) {
    using platform::WorkFileMode;
    for (const auto& entry : testsupport::HostileEntries()) {
        for (WorkFileMode mode : {WorkFileMode::Read, WorkFileMode::Update, WorkFileMode::Keep,
                                  WorkFileMode::Replace}) {
            SCOPED_TRACE(std::string(entry.what) + ", mode " + std::to_string(int(mode)));
            TempDir dir;
            const std::string foreign = dir.Write("foreign", "someone else's");
            const std::string path = dir.Path() + "work.tmp";
            ASSERT_TRUE(entry.make(path, foreign));
            const auto start = std::chrono::steady_clock::now();
            const bool hardLink = std::string(entry.what).find("hard") != std::string::npos;
            // Reading a second name of a file gives nothing away that a link would not.
            if (hardLink && mode == WorkFileMode::Read)
                EXPECT_NE(platform::OpenWorkFile(path, mode), nullptr);
            else
                EXPECT_EQ(platform::OpenWorkFile(path, mode), nullptr);
            EXPECT_FALSE(platform::WriteWorkFile(path, "ours"));
            std::string data;
            if (!hardLink) EXPECT_FALSE(platform::ReadWorkFile(path, 100, data));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            EXPECT_EQ(testsupport::ReadFile(foreign), "someone else's");
            EXPECT_FALSE(std::filesystem::exists(foreign + ".missing"));
        }
    }
    // The files of the installation may be links, but never FIFOs, which would hang the read.
    TempDir dir;
    const std::string fifo = dir.Path() + "Nuvo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_EQ(platform::OpenShared(fifo), nullptr);
    const std::string real = dir.Write("real.ini", "x");
    ASSERT_EQ(::symlink(real.c_str(), (dir.Path() + "link.ini").c_str()), 0);
    EXPECT_NE(platform::OpenShared(dir.Path() + "link.ini"), nullptr);
}

TEST(WorkFiles, ModesAndBoundedReads) {
    using platform::WorkFileMode;
    TempDir dir;
    const std::string path = dir.Path() + "w.tmp";
    EXPECT_EQ(platform::OpenWorkFile(path, WorkFileMode::Update), nullptr); // missing
    EXPECT_NE(platform::OpenWorkFile(path, WorkFileMode::Keep), nullptr);   // created empty
    ASSERT_TRUE(platform::WriteWorkFile(path, "state"));
    EXPECT_NE(platform::OpenWorkFile(path, WorkFileMode::Keep), nullptr);
    std::string data;
    ASSERT_TRUE(platform::ReadWorkFile(path, 3, data));
    EXPECT_EQ(data, "sta");
    EXPECT_NE(platform::OpenWorkFile(path, WorkFileMode::Replace), nullptr);
    EXPECT_EQ(testsupport::ReadFile(path), "");

    // A huge file is read only as far as asked.
    const std::string huge = dir.Path() + "huge.tmp";
    ASSERT_TRUE(testsupport::MakeSparseFile(huge, testsupport::kFiveGigabytes));
    ASSERT_TRUE(platform::ReadWorkFile(huge, 64 * 1024, data));
    EXPECT_EQ(data.size(), 64u * 1024u);
}

// A write that does not reach the disk whole (here a file size limit, as on a full disk)
// is reported, and the file is left empty rather than cut.
TEST(WorkFiles, FailedWritesAreReportedAndLeaveNoCutFile) {
    TempDir dir;
    const std::string path = dir.Path() + "w.tmp";
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool whole = platform::WriteWorkFile(path, std::string(20000, 'x'));
    platform::FileHandle piecewise =
        platform::OpenWorkFile(dir.Path() + "p.tmp", platform::WorkFileMode::Replace);
    bool writes = true;
    for (int i = 0; i < 200 && piecewise; ++i)
        writes =
            std::fwrite(std::string(100, 'y').data(), 1, 100, piecewise.get()) == 100 && writes;
    const bool piecewiseWhole = platform::FinishWrittenFile(piecewise, writes);
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(whole);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(piecewiseWhole);
    EXPECT_EQ(piecewise, nullptr);
    EXPECT_EQ(std::filesystem::file_size(dir.Path() + "p.tmp"), 0u);
    // Within the limit everything is whole.
    EXPECT_TRUE(platform::WriteWorkFile(path, std::string(5000, 'x')));
    EXPECT_EQ(std::filesystem::file_size(path), 5000u);
}

TEST(Environment, UnsetIsEmptyAndValuesArrivesAsCodePage850) {
    testsupport::ScopedEnv unset("ORB_TEST_UNSET", nullptr);
    testsupport::ScopedEnv set("ORB_TEST_SET", "/inst/Relació/");
    EXPECT_EQ(platform::GetEnvironment("ORB_TEST_UNSET"), "");
    EXPECT_EQ(platform::GetEnvironment("ORB_TEST_SET"), "/inst/Relaci\xA2/");
}

} // namespace
