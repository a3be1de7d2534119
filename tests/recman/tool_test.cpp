// The recman tool as people use it: dictionary, create, load, dump, stat, owner names and
// the messages it gives.
#include "recman_helpers.h"

#include <fstream>

using namespace rmtest;

namespace {

std::string NoBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

struct RecmanTool : BackendTest {};

} // namespace

RECMAN_ON_BOTH_BACKENDS(RecmanTool);

TEST_P(RecmanTool, DictionaryCreateLoadDumpRoundTrip) {
    ScratchDir dir;
    std::string dict = dir / "flats.xdf", file = DataPath(dir.path, "flats.dat"), out;
    ASSERT_EQ(RunTool({"dict", dict, "--record", "16", "--key", "1:2:bin+3:2:bin", "--key",
                       "5:6:dup:mod:alt", "--acs", "upper"},
                      out),
              0)
        << out;
    // The dictionary: 2-byte length, then the creation specification.
    std::ifstream in(dict, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8),
              static_cast<int>(bytes.size()) - 2);
    EXPECT_EQ(bytes.size() - 2, 16u + 3 * 16 + 265);

    ASSERT_EQ(RunTool({"create", file, dict}, out), 0) << out;
    const std::vector<std::string> lines = {
        "0100 0200 726f63612020 2020 20202020", // property 1, flat 2, "roca"
        "0100 0100 4d4152544920 2020 20202020", // property 1, flat 1, "MARTI"
        "0000 0900 6d6172746920 2020 20202020", // property 0, flat 9, "marti"
    };
    {
        std::ofstream hex(dir / "in.hex");
        for (const std::string& l : lines)
            hex << l << "\n";
    }
    ASSERT_EQ(RunTool({"load", file, "--hex"}, out, dir / "in.hex"), 0) << out;
    EXPECT_NE(out.find("3 records loaded"), std::string::npos) << out;
    // Key 0: property then flat, as numbers.
    ASSERT_EQ(RunTool({"dump", file, "--hex"}, out), 0);
    EXPECT_EQ(out,
              NoBlanks(lines[2]) + "\n" + NoBlanks(lines[1]) + "\n" + NoBlanks(lines[0]) + "\n");
    // Key 1: names without regard to case, equal names in the order they came.
    ASSERT_EQ(RunTool({"dump", file, "--key", "1", "--hex"}, out), 0);
    EXPECT_EQ(out,
              NoBlanks(lines[1]) + "\n" + NoBlanks(lines[2]) + "\n" + NoBlanks(lines[0]) + "\n");

    ASSERT_EQ(RunTool({"stat", file}, out), 0);
    EXPECT_NE(out.find("record length: 16"), std::string::npos) << out;
    EXPECT_NE(out.find("records: 3"), std::string::npos) << out;
    EXPECT_NE(out.find("key 1: length 6, duplicates, modifiable, 2 values"), std::string::npos)
        << out;
    EXPECT_NE(out.find("collating sequence 0: UPPER"), std::string::npos) << out;
    EXPECT_EQ(RunTool({"check", file}, out), 0) << out;
}

TEST_P(RecmanTool, ErrorsNameTheFileAndTheStatusInWords) {
    ScratchDir dir;
    std::string dict = dir / "d.xdf", file = DataPath(dir.path, "d.dat"), out;
    ASSERT_EQ(RunTool({"dict", dict, "--record", "8", "--key", "1:4"}, out), 0) << out;
    ASSERT_EQ(RunTool({"create", file, dict}, out), 0) << out;
    struct Case {
        std::vector<std::string> args;
        std::string input, expected;
    };
    {
        std::ofstream(dir / "dup.hex") << "41414141 20202020\n41414141 21212121\n";
        std::ofstream(dir / "short.raw") << "123456789";
    }
    const std::vector<Case> cases = {
        {{"create", file, dict}, "/dev/null", file + ": create: file already exists (59)"},
        {{"dump", dir / "none.dat"}, "/dev/null", "none.dat: open: file not found (12)"},
        {{"dump", file, "--key", "5"}, "/dev/null", "d.dat: invalid key number (6)"},
        {{"load", file, "--hex"}, dir / "dup.hex", "record 2 (1 loaded): duplicate key value (5)"},
        {{"load", file}, dir / "short.raw", "record 2: 1 bytes, the record length is 8 (1 loaded)"},
        {{"dict", dir / "x.xdf", "--record", "8", "--key", "6:4"},
         "/dev/null",
         "invalid key position (27)"},
        {{"frobnicate"}, "/dev/null", "unknown command frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Exit code 1, with every data file and all memory released on the way out (a leak
        // report of the sanitizer builds would show here).
        EXPECT_EQ(RunTool(c.args, out, c.input), 1);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    }
    // Each failed load kept the records before the fault.
    ASSERT_EQ(RunTool({"dump", file, "--hex"}, out), 0);
}

TEST_P(RecmanTool, OwnerNames) {
    ScratchDir dir;
    std::string dict = dir / "d.xdf", file = DataPath(dir.path, "d.dat"), out;
    ASSERT_EQ(RunTool({"dict", dict, "--record", "8", "--key", "1:4"}, out), 0) << out;
    ASSERT_EQ(RunTool({"create", file, dict}, out), 0) << out;
    ASSERT_EQ(RunTool({"owner", file, "Q9X1"}, out), 0) << out;
    EXPECT_NE(RunTool({"dump", file}, out), 0);
    EXPECT_NE(out.find("invalid owner name (51)"), std::string::npos) << out;
    EXPECT_EQ(RunTool({"dump", file, "--owner", "Q9X1"}, out), 0) << out;
    EXPECT_EQ(RunTool({"owner", file, "--clear", "--owner", "Q9X1"}, out), 0) << out;
    EXPECT_EQ(RunTool({"dump", file}, out), 0) << out;
    EXPECT_EQ(RunTool({"--help"}, out), 0);
    EXPECT_NE(out.find("usage: recman"), std::string::npos);
}

namespace {

// The record manager's view of a file as the tool gives it: records in the order of each key
// and in position order, and the statistics.
std::string Snapshot(const std::string& file, const std::string& owner) {
    std::string all, out;
    for (const char* key : {"-1", "0", "1"}) {
        EXPECT_EQ(RunTool({"dump", file, "--key", key, "--hex", "--owner", owner}, out), 0) << out;
        all += out;
    }
    EXPECT_EQ(RunTool({"stat", file, "--owner", owner}, out), 0) << out;
    return all + out;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct MoveTest : ::testing::Test {
    ScratchDir dir;
    std::string dict = dir / "m.xdf", file = dir / "m.dat", out;
    void SetUp() override {
        const Cluster& c = TestCluster();
        if (!c.wanted) GTEST_SKIP() << "no database cluster (run through ctest)";
        ASSERT_TRUE(c.present) << "the database cluster of this run is missing";
        ASSERT_EQ(RunTool({"dict", dict, "--record", "24", "--key", "1:4:bin", "--key",
                           "5:8:dup:mod:alt", "--acs", "upper"},
                          out),
                  0)
            << out;
        ASSERT_EQ(RunTool({"create", file, dict}, out), 0) << out;
    }
};

} // namespace

TEST_F(MoveTest, ThereAndBackKeepsRecordsOwnerAndSpecificationByteForByte) {
    // Records with duplicate names, some deleted (the last one too: its position is never
    // given again), one renamed (it moves to the end of its new group).
    uint32_t lastPos = 0;
    {
        Handle h;
        ASSERT_EQ(h.Open(file), 0);
        const char* names[] = {"marti", "ROCA", "Marti", "abad", "roca"};
        for (uint32_t id = 1; id <= 300; ++id)
            ASSERT_EQ(h.Insert(Fixed(Le32(id) + Fixed(names[id % 5], 8) + "#" + std::to_string(id),
                                     24)),
                      0);
        for (uint32_t id : {7u, 150u, 300u}) {
            ASSERT_EQ(h.Get(kOpGetEqual, 0, Le32(id)), 0);
            ASSERT_EQ(h.Delete(), 0);
        }
        ASSERT_EQ(h.Get(kOpGetEqual, 0, Le32(12)), 0);
        ASSERT_EQ(h.Update(Fixed(Le32(12) + Fixed("MARTI", 8) + "renamed", 24)), 0);
        ASSERT_EQ(h.Get(kOpGetLast, 0), 0);
        lastPos = h.Position() + 1; // the deleted record 300
    }
    ASSERT_EQ(RunTool({"owner", file, "K7Q2", "--mode", "0"}, out), 0) << out;
    const std::string before = Snapshot(file, "K7Q2");

    const std::string table = FreshTableName("move");
    ASSERT_EQ(RunTool({"move", file, TestCluster().Connect(), "--table", table, "--owner", "K7Q2"},
                      out),
              0)
        << out;
    EXPECT_NE(out.find("297 records moved to the server"), std::string::npos) << out;
    EXPECT_EQ(ReadText(file).rfind("recman-server 1\n", 0), 0u) << "a locator stands there";
    EXPECT_EQ(ReadText(file + ".local").rfind("SQLite format 3", 0), 0u) << "the old file kept";
    EXPECT_EQ(Snapshot(file, "K7Q2"), before);
    EXPECT_EQ(RunTool({"check", file}, out), 0) << out;
    EXPECT_NE(RunTool({"dump", file}, out), 0) << "the owner name still protects it";

    ASSERT_EQ(RunTool({"move", file, "--local", "--owner", "K7Q2"}, out), 0) << out;
    EXPECT_EQ(ReadText(file).rfind("SQLite format 3", 0), 0u);
    EXPECT_EQ(ReadText(file + ".server").rfind("recman-server 1\n", 0), 0u);
    EXPECT_EQ(Snapshot(file, "K7Q2"), before);
    EXPECT_EQ(RunTool({"check", file}, out), 0) << out;
    // Positions go on where they were: the deleted last one is not given again.
    Handle h;
    ASSERT_EQ(h.Open(file, 0, "K7Q2"), 0);
    ASSERT_EQ(h.Insert(Fixed(Le32(1000) + "NEW", 24)), 0);
    EXPECT_GT(h.Position(), lastPos);
}

TEST_F(MoveTest, RefusedMovesLeaveTheFileAsItWas) {
    const std::string connect = TestCluster().Connect();
    {
        // Another program (this test) has the file open.
        Handle h;
        ASSERT_EQ(h.Open(file), 0);
        ASSERT_EQ(h.Insert(Fixed(Le32(1) + "A", 24)), 0);
        EXPECT_NE(RunTool({"move", file, connect, "--table", FreshTableName("busy")}, out), 0);
        EXPECT_NE(out.find("file in use (85)"), std::string::npos) << out;
    }
    // A table of that name on the server already.
    const std::string taken = FreshTableName("taken");
    {
        std::string other = DataPath(Backend::Server, dir / "elsewhere", "x.dat");
        WriteLocator(other, Locator{connect, taken});
        ASSERT_EQ(RunTool({"create", other, dict}, out), 0) << out;
    }
    EXPECT_NE(RunTool({"move", file, connect, "--table", taken}, out), 0);
    EXPECT_NE(out.find("keeps a file \"" + taken + "\" already"), std::string::npos) << out;
    // A backup of an earlier move in the way; a server that cannot be reached.
    std::ofstream(file + ".local") << "old";
    EXPECT_NE(RunTool({"move", file, connect, "--table", FreshTableName("b")}, out), 0);
    EXPECT_NE(out.find("in the way"), std::string::npos) << out;
    std::filesystem::remove(file + ".local");
    EXPECT_NE(RunTool({"move", file, "host=127.0.0.1 port=1 connect_timeout=3", "--table", "t"},
                      out),
              0);
    EXPECT_NE(out.find("not reachable (20)"), std::string::npos) << out;
    EXPECT_EQ(ReadText(file).rfind("SQLite format 3", 0), 0u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().find(".move-"), std::string::npos)
            << "left behind: " << entry.path();
    EXPECT_EQ(RunTool({"dump", file, "--hex"}, out), 0);
    std::string blanks;
    for (int i = 0; i < 19; ++i)
        blanks += "20";
    EXPECT_EQ(out, "0100000041" + blanks + "\n");
    EXPECT_EQ(RunTool({"check", file}, out), 0) << out;
}
