// Server files only: the locator and its faults, a wrong or unreachable server, a file's life
// on the server (made by Create, replaced, opened or created as the data layer does), and a
// server that stops while a program reads.
#include "recman_helpers.h"

#include "recman/pgstore.h"

using namespace rmtest;

namespace {

struct ServerFile : ::testing::Test {
    ScratchDir dir;
    void SetUp() override {
        const Cluster& c = TestCluster();
        if (!c.wanted) GTEST_SKIP() << "no database cluster (run through ctest)";
        ASSERT_TRUE(c.present) << "the database cluster of this run is missing";
    }
    static std::string Spec() {
        SpecBuilder b;
        b.Record(16).Key({{1, 4, kKeyBinary}}).Key({{5, 6, kKeyDup | kKeyMod}});
        return b.Bytes();
    }
    static std::string Record(uint32_t id, const std::string& name = "NAME") {
        return Fixed(Le32(id) + Fixed(name, 6), 16);
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

} // namespace

TEST_F(ServerFile, FaultyLocatorsAreRefusedBeforeAnyConnection) {
    const std::string good = "connect = " + TestCluster().Connect() + "\n";
    struct Case {
        const char* what;
        std::string text;
        const char* reason; // part of the tool's message
    };
    const std::vector<Case> cases = {
        {"no table", "recman-server 1\n" + good, "no table line"},
        {"table name with quotes",
         "recman-server 1\n" + good + "table = x\"; DROP TABLE recman_files; --\n",
         "table is 1 to 40"},
        {"table name in capitals", "recman-server 1\n" + good + "table = Flats\n",
         "table is 1 to 40"},
        {"unknown setting", "recman-server 1\n" + good + "table = t\nuser = x\n",
         "unknown setting"},
        {"another version", "recman-server 2\n" + good + "table = t\n", "first line"},
        {"two connect lines", "recman-server 1\n" + good + good + "table = t\n",
         "one non-empty connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Write("bad.dat", c.text);
        Handle h;
        EXPECT_EQ(h.Open(path), kInvalidFileName);
        EXPECT_EQ(CreateFile(path, Spec()), kInvalidFileName);
        std::string out;
        EXPECT_NE(RunTool({"stat", path}, out), 0);
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_NE(out.find("bad.dat"), std::string::npos) << out;
    }
    // A password never stands in a locator: refused, and said why.
    std::string path = Write("pw.dat", "recman-server 1\nconnect = " + TestCluster().Connect() +
                                           " password=secret\ntable = pw\n");
    Handle h;
    EXPECT_EQ(h.Open(path), kInvalidFileName);
    std::string out;
    EXPECT_NE(RunTool({"stat", path}, out), 0);
    EXPECT_NE(out.find("holds a password"), std::string::npos) << out;
}

TEST_F(ServerFile, UnreachableOrWrongServerNamesTheLocator) {
    // Nothing listens on port 1 of the loopback address.
    std::string path = Write("nowhere.dat", "recman-server 1\nconnect = host=127.0.0.1 port=1 "
                                            "dbname=recman connect_timeout=3\ntable = t\n");
    Handle h;
    EXPECT_EQ(h.Open(path), kServerInactive);
    std::string out;
    EXPECT_NE(RunTool({"dump", path}, out), 0);
    EXPECT_NE(out.find("nowhere.dat"), std::string::npos) << out;
    EXPECT_NE(out.find("database server not reachable (20)"), std::string::npos) << out;
    EXPECT_NE(out.find("127.0.0.1"), std::string::npos) << "the server's own words: " << out;
    // A database that does not exist on a server that does.
    const Cluster& c = TestCluster();
    path = Write("wrongdb.dat", "recman-server 1\nconnect = host=" + c.socket + " port=" + c.port +
                                    " user=" + c.user + " dbname=nosuchdb\ntable = t\n");
    EXPECT_EQ(h.Open(path), kServerInactive);
    EXPECT_NE(RunTool({"stat", path}, out), 0);
    EXPECT_NE(out.find("nosuchdb"), std::string::npos) << out;
}

TEST_F(ServerFile, CreateOpenAndReplaceOnTheServer) {
    std::string path = DataPath(Backend::Server, dir.path, "life.dat");
    Handle h;
    // The locator names a table set that is not there yet: the file does not exist.
    EXPECT_EQ(h.Open(path), kFileNotFound);
    // The data layer's way: Create without replacing, then open.
    ASSERT_EQ(CreateFile(path, Spec(), kCreateNoReplace), 0);
    EXPECT_EQ(CreateFile(path, Spec(), kCreateNoReplace), kFileExists);
    ASSERT_EQ(h.Open(path), 0);
    ASSERT_EQ(h.Insert(Record(1)), 0);
    // Nobody may replace it while it is open: this process, or another client (here a
    // second session of this process through a locator that reaches it over TCP).
    EXPECT_EQ(CreateFile(path, Spec(), kCreateReplace), kFileInUse);
    h.Close();
    std::string other = OtherMachinePath(Backend::Server, path, dir / "other");
    Handle elsewhere;
    ASSERT_EQ(elsewhere.Open(other), 0);
    EXPECT_EQ(CreateFile(path, Spec(), kCreateReplace), kFileInUse);
    elsewhere.Close();
    ASSERT_EQ(CreateFile(path, Spec(), kCreateReplace), 0);
    ASSERT_EQ(h.Open(path), 0);
    EXPECT_EQ(h.Get(kOpGetFirst, 0), kEndOfFile) << "a replaced file starts empty";
    // Stat echoes the specification as created.
    std::string stat = h.Stat();
    EXPECT_EQ(stat.substr(0, 6), Spec().substr(0, 6));
    EXPECT_EQ(stat.substr(16, 6), Spec().substr(16, 6));
}

TEST_F(ServerFile, ServerStoppedDuringAWalkGives95AndTheNextRunWorks) {
    // A cluster of its own: stopping the shared one would cut off the other tests.
    std::string env = dir / "own.env";
    std::string script = std::string(ORB_SOURCE_DIR) + "/tests/recman/pg_cluster.sh";
    ASSERT_EQ(std::system(("bash '" + script + "' start '" + env + "' >/dev/null").c_str()), 0);
    struct Stop {
        std::string command;
        ~Stop() { (void)std::system(command.c_str()); }
    } stop{"bash '" + script + "' stop '" + env + "' >/dev/null 2>&1"};
    std::string socket, port, user;
    {
        std::ifstream in(env);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("socket=", 0) == 0) socket = line.substr(7);
            if (line.rfind("port=", 0) == 0) port = line.substr(5);
            if (line.rfind("user=", 0) == 0) user = line.substr(5);
        }
    }
    std::string path = dir / "stop.dat";
    WriteLocator(path, Locator{"host=" + socket + " port=" + port + " user=" + user +
                                   " dbname=recman connect_timeout=5",
                               "walk"});
    ASSERT_EQ(CreateFile(path, Spec()), 0);
    const uint32_t total = 3000;
    {
        Handle h;
        ASSERT_EQ(h.Open(path), 0);
        ASSERT_EQ(BTRCALL(kOpBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
        for (uint32_t i = 1; i <= total; ++i)
            ASSERT_EQ(h.Insert(Record(i)), 0);
        ASSERT_EQ(BTRCALL(kOpEndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    }
    Handle h;
    ASSERT_EQ(h.Open(path), 0);
    ASSERT_EQ(h.Get(kOpGetFirst, 0), 0);
    uint32_t read = 1;
    for (; read < 100; ++read)
        ASSERT_EQ(h.Again(kOpGetNext, 0), 0);
    ASSERT_EQ(std::system(("bash '" + script + "' pause '" + env + "'").c_str()), 0);
    // Records read ahead before the stop may still come; then the walk ends with 95, never
    // with "end of file", and stays so.
    int16_t st = 0;
    while ((st = h.Again(kOpGetNext, 0)) == 0)
        ++read;
    EXPECT_EQ(st, kSessionLost);
    EXPECT_LT(read, total);
    EXPECT_EQ(h.Get(kOpGetEqual, 0, Le32(5)), kSessionLost);
    EXPECT_EQ(h.Close(), 0);
    ASSERT_EQ(std::system(("bash '" + script + "' resume '" + env + "'").c_str()), 0);
    // The next run: everything committed is there.
    ASSERT_EQ(h.Open(path), 0);
    std::string stat = h.Stat();
    EXPECT_EQ(stat.substr(6, 4), Le32(total));
    std::string out;
    EXPECT_EQ(RunTool({"check", path}, out), 0) << out;
}
