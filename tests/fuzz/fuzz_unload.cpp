// Fuzz target of the unload file reader: any bytes as the unload file of a file of 4-byte
// records and of one of variable-length records (2 to 64 bytes). A file read to its end mark
// is written back and reads to the same records; a fault names the record the reading reached
// and an offset inside the file.
#include "recman/unload.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace recman;

namespace {

// Reads every record; the result of the last read (0 end mark, -1 fault).
int ReadAll(std::FILE* in, size_t shortest, size_t longest, std::vector<std::string>& records,
            UnloadReader& reader, UnloadFault& fault) {
    reader = UnloadReader{in, shortest, longest};
    std::string record;
    int got;
    while ((got = ReadUnloadRecord(reader, record, fault)) == 1)
        records.push_back(record);
    return got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const struct { size_t shortest, longest; } files[] = {{4, 4}, {2, 64}};
    for (const auto& file : files) {
        std::FILE* in =
            size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
        if (!in) std::abort();
        std::vector<std::string> records;
        UnloadReader reader;
        UnloadFault fault;
        const int end = ReadAll(in, file.shortest, file.longest, records, reader, fault);
        std::fclose(in);
        for (const std::string& r : records)
            if (r.size() < file.shortest || r.size() > file.longest) std::abort();
        if (reader.records != static_cast<int64_t>(records.size())) std::abort();
        if (end < 0) {
            if (fault.record != reader.records + 1 || fault.offset < 0 ||
                fault.offset > static_cast<int64_t>(size) || fault.what.empty())
                std::abort();
            continue;
        }
        // The end mark is the last byte of the file.
        if (end != 0 || reader.offset != static_cast<int64_t>(size)) std::abort();
        char* buffer = nullptr;
        size_t written = 0;
        std::FILE* out = open_memstream(&buffer, &written);
        if (!out) std::abort();
        for (const std::string& r : records)
            if (!WriteUnloadRecord(out, r)) std::abort();
        if (!WriteUnloadEnd(out) || std::fclose(out) != 0) std::abort();
        std::FILE* again = fmemopen(buffer, written, "rb");
        std::vector<std::string> reread;
        if (!again || ReadAll(again, file.shortest, file.longest, reread, reader, fault) != 0 ||
            reread != records)
            std::abort();
        std::fclose(again);
        std::free(buffer);
    }
    return 0;
}
