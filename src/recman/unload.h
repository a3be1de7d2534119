// The sequential unload format of the suite's original record manager, which its maintenance
// utility writes when it unloads a data file and reads when it loads one back: each record
// as its length in decimal digits, a comma, the record's bytes and CR LF; after the last
// record the end-of-file mark Ctrl+Z (byte 26), and nothing after it.
//
// An office moves its data in and out of our data files with these files (`recman load
// --unload`, `recman dump --unload`), so a file is read strictly: a fault stops the reading
// with the record's number and the byte offset where it lies, so that nothing of a damaged
// or cut file is taken for complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace recman {

inline constexpr char kUnloadEndMark = 26;

// Where reading an unload file stopped short, and why. The offset is that of the byte that
// breaks the form (the first that is neither a digit of the length nor its comma, the byte
// where CR LF should be, the first byte after the end mark), the start of a record whose
// length does not fit, or the end of the file for a file cut short.
struct UnloadFault {
    int64_t record = 0; // the number of the record at fault, from 1
    int64_t offset = 0; // the byte offset of the fault, from 0
    std::string what;   // a description in words
};

struct UnloadReader {
    std::FILE* in = nullptr;
    // The lengths a record may have: both the record length for a file of fixed-length records;
    // for variable-length records the fixed part up to the longest record.
    size_t shortest = 0, longest = 0;
    int64_t offset = 0;  // bytes read so far
    int64_t records = 0; // records read so far
};

// Reads the next record: 1 and the record; 0 when the end mark was read and nothing follows
// it; -1 and the fault. A length is one or more decimal digits (leading zeros allowed) and
// must lie within shortest..longest.
int ReadUnloadRecord(UnloadReader& reader, std::string& record, UnloadFault& fault);

// Writes one record, or the end mark; false when the write failed.
bool WriteUnloadRecord(std::FILE* out, std::string_view record);
bool WriteUnloadEnd(std::FILE* out);

} // namespace recman
