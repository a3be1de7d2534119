// Unload files of the suite's original record manager through the recman tool: round trips
// byte for byte, a file written by hand in the maintenance utility's format, damaged files
// refused whole, and a whole installation moved in with one command.
#include "recman_helpers.h"

#include <fstream>
#include <sys/stat.h>

using namespace rmtest;
using namespace std::string_literals;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// One record of the unload format.
std::string Unloaded(const std::string& record) {
    return std::to_string(record.size()) + "," + record + "\r\n";
}

// A 12-byte record: a 4-byte binary number (key 0, unique), a 6-byte name (key 1, duplicates,
// without regard to case) and two more bytes.
std::string Flat(uint32_t id, const std::string& name, const std::string& rest = "xy") {
    return Le32(id) + Fixed(name, 6) + Fixed(rest, 2);
}

const std::vector<std::string> kFlatKeys = {"--record", "12",    "--key",
                                            "1:4:bin",  "--key", "5:6:dup:nocase"};

struct UnloadTool : BackendTest {
    ScratchDir dir;
    std::string out;

    // A dictionary and a new data file of the backend made from it.
    std::string NewFile(const std::string& name, const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"dict", dir / (name + ".xdf")};
        args.insert(args.end(), keys.begin(), keys.end());
        EXPECT_EQ(RunTool(args, out), 0) << out;
        const std::string file = DataPath(dir.path, name + ".dat");
        EXPECT_EQ(RunTool({"create", file, dir / (name + ".xdf")}, out), 0) << out;
        return file;
    }
    void LoadHex(const std::string& file, const std::vector<std::string>& records) {
        std::string lines;
        for (const std::string& r : records)
            lines += HexOf(r) + "\n";
        WriteBytes(dir / "in.hex", lines);
        ASSERT_EQ(RunTool({"load", file, "--hex"}, out, dir / "in.hex"), 0) << out;
    }
    // The file's unload in the order of a key, written by dump --unload.
    std::string Unload(const std::string& file, const std::string& key = "0") {
        std::string errors;
        EXPECT_EQ(RunToolToFile({"dump", file, "--key", key, "--unload"}, dir / "out.unl", errors),
                  0)
            << errors;
        return ReadBytes(dir / "out.unl");
    }
    std::string DumpHex(const std::string& file, const std::string& key = "0") {
        EXPECT_EQ(RunTool({"dump", file, "--key", key, "--hex"}, out), 0) << out;
        return out;
    }
};

} // namespace

RECMAN_ON_BOTH_BACKENDS(UnloadTool);

TEST_P(UnloadTool, DumpLoadDumpRoundTripsByteForByte) {
    const struct {
        const char* name;
        std::vector<std::string> keys;
        bool twoKeys;
        std::vector<std::string> records;
    } files[] = {
        // Fixed-length records holding CR, LF, the end mark and zero bytes, in keys too.
        {"fixed",
         kFlatKeys,
         true,
         {Flat(0x0a0d1a00, "roca", "\r\n"), Flat(7, "MARTI", "\x1a\x00"s), Flat(3, "marti\x1a"),
          Flat(0x1a, "abad", "\n\r"), Flat(9, "Marti\r", "\x1a\x1a")}},
        // Variable-length records: the fixed part of 6 bytes and up to a few thousand more.
        {"variable",
         {"--record", "6", "--variable", "--key", "1:4:bin"},
         false,
         {Le32(2) + "\r\n", Le32(1) + "\x1a\x00"s + "tail\r\n\x1a",
          Le32(5) + std::string(3000, '\x1a'), Le32(4) + "\n\n" + std::string(40, '\0')}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = NewFile(f.name, f.keys);
        LoadHex(file, f.records);
        const std::string first = Unload(file);
        size_t size = 1;
        for (const std::string& r : f.records)
            size += Unloaded(r).size();
        ASSERT_EQ(first.size(), size);
        EXPECT_EQ(first.back(), '\x1a');

        WriteBytes(dir / "first.unl", first);
        const std::string copy = NewFile(std::string(f.name) + "-copy", f.keys);
        ASSERT_EQ(RunTool({"load", copy, "--unload", dir / "first.unl"}, out), 0) << out;
        EXPECT_NE(out.find(std::to_string(f.records.size()) + " records loaded from"),
                  std::string::npos)
            << out;
        EXPECT_EQ(Unload(copy), first);
        EXPECT_EQ(Unload(copy, "-1"), first) << "loaded in the order of the unload file";
        if (f.twoKeys) {
            EXPECT_EQ(Unload(copy, "1"), Unload(file, "1"));
        }
        EXPECT_EQ(RunTool({"check", copy}, out), 0) << out;
    }
    // An output that cannot take the dump is named, with a failure status.
    std::string errors;
    EXPECT_EQ(RunToolToFile({"dump", dir / "fixed.dat", "--unload"}, "/dev/full", errors), 1);
    EXPECT_NE(errors.find("/dev/full: cannot write"), std::string::npos) << errors;
}

TEST_P(UnloadTool, HandWrittenFileLoadsToItsRecords) {
    // As the maintenance utility writes it: the length in digits, a comma, the record, CR LF;
    // Ctrl+Z after the last record. The records hold CR, LF, Ctrl+Z and zero bytes.
    const std::string written = "12,"s + "\x01\x00\x00\x00"s + "ROCA  " + "\r\n" + "\r\n" + "12,"s +
                                "\x02\x00\x00\x00"s + "marti " + "\x1a\x00"s + "\r\n" + "12,"s +
                                "\x03\x00\x00\x00"s + "Abad\r\n" + "\n\r" + "\r\n" + "\x1a";
    WriteBytes(dir / "flats.unl", written);
    const std::string file = NewFile("flats", kFlatKeys);
    ASSERT_EQ(RunTool({"load", file, "--unload", dir / "flats.unl"}, out), 0) << out;
    EXPECT_NE(out.find("3 records loaded from"), std::string::npos) << out;
    EXPECT_EQ(DumpHex(file), "01000000524f434120200d0a\n"
                             "020000006d61727469201a00\n"
                             "03000000416261640d0a0a0d\n");
    // Names without regard to case: Abad, marti, ROCA.
    EXPECT_EQ(DumpHex(file, "1"), "03000000416261640d0a0a0d\n"
                                  "020000006d61727469201a00\n"
                                  "01000000524f434120200d0a\n");
    EXPECT_EQ(Unload(file, "-1"), written);
}

TEST_P(UnloadTool, DamagedUnloadFilesLeaveTheFileAsItWas) {
    const std::string file = NewFile("flats", kFlatKeys);
    LoadHex(file, {Flat(1, "roca"), Flat(2, "marti")});
    const std::string before = DumpHex(file) + DumpHex(file, "1");
    const std::string r10 = Unloaded(Flat(10, "abad")), r11 = Unloaded(Flat(11, "pons"));
    ASSERT_EQ(r10.size(), 17u);
    ::mkfifo((dir / "fifo.unl").c_str(), 0600);
    const struct {
        const char* name;
        std::string bytes; // empty: the file is left as the test made it
        std::string expected;
    } cases[] = {
        {"length not a number", r10 + "l2," + Flat(12, "x") + "\r\n\x1a",
         "record 2, byte offset 17: the record length is not a number"},
        {"length of another file", r10 + r11 + "11," + std::string(11, 'x') + "\r\n\x1a",
         "record 3, byte offset 34: the record length 11 does not fit: the file's record length "
         "is 12"},
        {"record cut short", r10 + r11 + "12,abc",
         "record 3, byte offset 40: the record is cut short"},
        {"no CR LF", r10 + "12," + Flat(12, "x") + "\n\x1a",
         "record 2, byte offset 32: the record's 12 bytes are not followed by CR LF"},
        {"bytes after the end mark", r10 + "\x1a\r\n",
         "record 2, byte offset 18: bytes follow the end-of-file mark"},
        {"no end mark", r10 + r11,
         "record 3, byte offset 34: the file ends without its end-of-file mark"},
        {"a key twice in the unload file", r10 + r11 + r10 + "\x1a",
         "record 3 of " + dir / "bad.unl" + " (byte offset 34): duplicate key value (5)"},
        {"a key the file has already", r10 + Unloaded(Flat(2, "x")) + "\x1a",
         "record 2 of " + dir / "bad.unl" + " (byte offset 17): duplicate key value (5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "bad.unl", c.bytes);
        EXPECT_EQ(RunTool({"load", file, "--unload", dir / "bad.unl"}, out), 1);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_NE(out.find("nothing of " + dir / "bad.unl" + " was loaded"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        EXPECT_EQ(DumpHex(file) + DumpHex(file, "1"), before);
    }
    // Files that are not unload files to read: refused at once, a FIFO never waited on.
    const struct {
        std::string path, expected;
    } unreadable[] = {
        {dir / "fifo.unl", "fifo.unl: not a regular file"},
        {dir / "none.unl", "none.unl: cannot read the unload file: No such file"},
    };
    for (const auto& u : unreadable) {
        EXPECT_EQ(RunTool({"load", file, "--unload", u.path}, out), 1);
        EXPECT_NE(out.find(u.expected), std::string::npos) << out;
    }
    EXPECT_EQ(DumpHex(file) + DumpHex(file, "1"), before);
    EXPECT_EQ(RunTool({"check", file}, out), 0) << out;
}

namespace {

// An installation as an office copies it from the suite: dictionaries in ddf, unload files in
// DADES (one in other letter case), one dictionary without an unload file.
struct Installation : ::testing::Test {
    ScratchDir dir;
    std::string root = dir / "office", out;
    std::string finques = root + "/DADES/FinquesV.dat", departa = root + "/DADES/DepartaV.dat";

    void SetUp() override {
        std::filesystem::create_directories(root + "/ddf");
        std::filesystem::create_directories(root + "/DADES");
        ASSERT_EQ(
            RunTool({"dict", root + "/ddf/FinquesV.xdf", "--record", "8", "--key", "1:2:bin"}, out),
            0)
            << out;
        std::vector<std::string> flats = {"dict", root + "/ddf/DepartaV.xdf"};
        flats.insert(flats.end(), kFlatKeys.begin(), kFlatKeys.end());
        ASSERT_EQ(RunTool(flats, out), 0) << out;
        ASSERT_EQ(RunTool({"dict", root + "/ddf/Altres.xdf", "--record", "4", "--key", "1:4"}, out),
                  0)
            << out;
        WriteBytes(root + "/DADES/finquesv.UNL",
                   Unloaded("\x01\x00Roca  "s) + Unloaded("\x02\x00Pons\r\n"s) + "\x1a");
        WriteBytes(root + "/DADES/DepartaV.unl", Unloaded(Flat(1, "a")) + Unloaded(Flat(2, "b")) +
                                                     Unloaded(Flat(3, "c")) + "\x1a");
    }
    std::string Records(const std::string& file) {
        std::string all;
        for (const char* key : {"-1", "0"}) {
            EXPECT_EQ(RunTool({"dump", file, "--key", key, "--hex", "--owner", "Q9X1"}, out), 0)
                << out;
            all += out;
        }
        return all;
    }
    // No temporary file of an import is left in DADES.
    void ExpectNoLeftovers() {
        for (const auto& entry : std::filesystem::directory_iterator(root + "/DADES"))
            EXPECT_EQ(entry.path().filename().string().find(".import-"), std::string::npos)
                << "left behind: " << entry.path();
    }
};

} // namespace

TEST_F(Installation, ImportsEachFileWithAnUnloadFileAndSummarises) {
    ASSERT_EQ(RunTool({"import-installation", root, "--owner", "Q9X1"}, out), 0) << out;
    EXPECT_EQ(out, root + "/ddf/Altres.xdf: no unload file, skipped\n" + departa +
                       ": 3 records from " + root + "/DADES/DepartaV.unl\n" + finques +
                       ": 2 records from " + root + "/DADES/finquesv.UNL\n" +
                       "2 files imported, 5 records\n");
    const std::string properties =
        HexOf("\x01\x00Roca  "s) + "\n" + HexOf("\x02\x00Pons\r\n"s) + "\n";
    EXPECT_EQ(Records(finques), properties + properties);
    EXPECT_FALSE(std::filesystem::exists(root + "/DADES/Altres.dat"));
    // Both protected by the owner name.
    for (const std::string& file : {finques, departa}) {
        EXPECT_EQ(RunTool({"dump", file}, out), 1);
        EXPECT_NE(out.find("invalid owner name (51)"), std::string::npos) << out;
        EXPECT_EQ(RunTool({"check", file}, out), 0) << out;
    }
    ExpectNoLeftovers();
}

TEST_F(Installation, RefusalsAndFailuresLeaveEachFileAsItWas) {
    ASSERT_EQ(RunTool({"import-installation", root, "--owner", "Q9X1"}, out), 0) << out;
    const std::string finquesBefore = Records(finques);

    // Data files there already: nothing is imported without --replace.
    EXPECT_EQ(RunTool({"import-installation", root, "--owner", "Q9X1"}, out), 1);
    EXPECT_NE(out.find(departa + ": a data file stands there already (--replace replaces it); "
                                 "nothing was imported"),
              std::string::npos)
        << out;

    // With --replace: the flats are replaced, then the properties' unload file proves damaged:
    // the flats stay imported, the properties stay as they were.
    WriteBytes(root + "/DADES/DepartaV.unl", Unloaded(Flat(7, "new")) + "\x1a");
    WriteBytes(root + "/DADES/finquesv.UNL", Unloaded("\x05\x00Nova  "s) + "8,cut");
    EXPECT_EQ(RunTool({"import-installation", root, "--owner", "Q9X1", "--replace"}, out), 1);
    EXPECT_NE(out.find(departa + ": 1 records from"), std::string::npos) << out;
    EXPECT_NE(out.find("finquesv.UNL: record 2, byte offset 17: the record is cut short"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("import stopped: imported (they stay): " + departa +
                       "; not imported (as they were): " + finques),
              std::string::npos)
        << out;
    EXPECT_EQ(Records(departa),
              "07000000" + HexOf("new   xy") + "\n" + "07000000" + HexOf("new   xy") + "\n");
    EXPECT_EQ(Records(finques), finquesBefore);

    // A file another program has open is not replaced under it.
    WriteBytes(root + "/DADES/finquesv.UNL", Unloaded("\x05\x00Nova  "s) + "\x1a");
    {
        Handle h;
        ASSERT_EQ(h.Open(finques, 0, "Q9X1"), 0);
        EXPECT_EQ(RunTool({"import-installation", root, "--owner", "Q9X1", "--replace"}, out), 1);
        EXPECT_NE(out.find(finques + ": open: file in use (85)"), std::string::npos) << out;
    }
    EXPECT_EQ(Records(finques), finquesBefore);
    ExpectNoLeftovers();

    // A server file's locator at a place: the import makes local files only.
    std::filesystem::remove(departa);
    WriteLocator(departa, Locator{"host=/nonexistent dbname=x", "departa"});
    EXPECT_EQ(RunTool({"import-installation", root, "--owner", "Q9X1", "--replace"}, out), 1);
    EXPECT_NE(out.find(departa + ": a server file's locator stands there"), std::string::npos)
        << out;
}
