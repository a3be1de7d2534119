// The unload format read and written: whole files, and one table of damaged files, each
// stopped at the record and byte offset of its fault.
#include "recman/unload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<std::string> records;
    int end = 1; // 0 end mark, -1 fault
    recman::UnloadFault fault;
};

Read ReadAll(const std::string& bytes, size_t shortest, size_t longest) {
    Read out;
    std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty()) in = std::tmpfile();
    recman::UnloadReader reader{in, shortest, longest};
    std::string record;
    while ((out.end = recman::ReadUnloadRecord(reader, record, out.fault)) == 1)
        out.records.push_back(record);
    std::fclose(in);
    return out;
}

TEST(UnloadTest, WrittenRecordsReadBackByteForByte) {
    // Records holding every byte value, CR LF and the end mark among them.
    std::vector<std::string> records;
    for (int r = 0; r < 3; ++r) {
        std::string record(256, '\0');
        for (int b = 0; b < 256; ++b)
            record[static_cast<size_t>(b)] = static_cast<char>((b + r) % 256);
        records.push_back(record);
    }
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    for (const std::string& record : records)
        ASSERT_TRUE(recman::WriteUnloadRecord(out, record));
    ASSERT_TRUE(recman::WriteUnloadEnd(out));
    std::fclose(out);
    const std::string bytes(buffer, size);
    std::free(buffer);
    EXPECT_EQ(bytes.substr(0, 4), "256,");
    EXPECT_EQ(bytes.back(), '\x1a');

    const Read read = ReadAll(bytes, 256, 256);
    EXPECT_EQ(read.end, 0) << read.fault.what;
    EXPECT_EQ(read.records, records);
}

TEST(UnloadTest, HandWrittenFileOfVariableRecords) {
    const Read read = ReadAll("3,abc\r\n5,de\r\nf\r\n\x1a", 3, 10);
    ASSERT_EQ(read.end, 0) << read.fault.what;
    EXPECT_EQ(read.records, (std::vector<std::string>{"abc", "de\r\nf"}));
    EXPECT_EQ(ReadAll("\x1a", 4, 4).end, 0); // an unloaded empty file
    // A length written with leading zeros is the same number.
    const Read zeros = ReadAll("0004,abcd\r\n\x1a", 4, 4);
    EXPECT_EQ(zeros.end, 0) << zeros.fault.what;
    EXPECT_EQ(zeros.records, std::vector<std::string>{"abcd"});
}

TEST(UnloadTest, DamagedFilesStopAtTheirFault) {
    const struct {
        const char* name;
        std::string bytes;
        int64_t record, offset;
        const char* what;
    } cases[] = {
        {"length not a number", "4,abcd\r\nx4,abcd\r\n\x1a", 2, 8,
         "not a number: the record starts with 'x'"},
        {"length without comma", "4;abcd\r\n\x1a", 1, 1, "not a number: 4 is followed by ';'"},
        {"blank before the length", " 4,abcd\r\n\x1a", 1, 0, "starts with byte 0x20"},
        {"length of another file", "4,abcd\r\n5,abcde\r\n\x1a", 2, 8,
         "record length 5 does not fit"},
        {"length far too long", "4,abcd\r\n123456789012345678901234,", 2, 8,
         "record length 12345678901234567890 does not fit"},
        {"record cut short", "4,abcd\r\n4,ab", 2, 12, "cut short: 4 bytes announced, 2 found"},
        {"cut after the length", "4,abcd\r\n4", 2, 9, "ends after the record length 4"},
        {"LF alone after the record", "4,abcd\n\x1a", 1, 6, "not followed by CR LF"},
        {"no line end before the next", "4,abcd4,abcd\r\n\x1a", 1, 6, "not followed by CR LF"},
        {"cut before the line end", "4,abcd", 1, 6, "CR LF: the file ends there"},
        {"no end mark", "4,abcd\r\n", 2, 8, "end-of-file mark"},
        {"bytes after the end mark", "4,abcd\r\n\x1a\r\n", 2, 9, "follow the end-of-file mark"},
        {"empty file", "", 1, 0, "end-of-file mark"},
    };
    for (const auto& c : cases) {
        const Read read = ReadAll(c.bytes, 4, 4);
        EXPECT_EQ(read.end, -1) << c.name;
        EXPECT_EQ(read.fault.record, c.record) << c.name;
        EXPECT_EQ(read.fault.offset, c.offset) << c.name;
        EXPECT_NE(read.fault.what.find(c.what), std::string::npos)
            << c.name << ": " << read.fault.what;
    }
}

} // namespace
