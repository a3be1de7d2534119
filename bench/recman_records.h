// The records of the record manager's benchmarks (recman_bench.cpp: local files;
// server_bench.cpp: files on a database server): 1 000 000 records of 64 bytes, a 4-byte
// binary number (key 0) and a 10-byte name shared by 100 records (key 1, duplicates).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace benchrecords {

constexpr uint32_t kRecords = 1000000;
constexpr int kRecordLength = 64;

inline std::string ToolPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "recman").string();
}

// A record: 4-byte binary number (key 0), a 10-byte name shared by 100 records (key 1,
// duplicates), then text.
inline std::string Record(uint32_t id) {
    std::string r(kRecordLength, ' ');
    std::memcpy(r.data(), &id, 4);
    char name[16];
    std::snprintf(name, sizeof name, "NAME%06u", id % 10000);
    std::memcpy(r.data() + 4, name, 10);
    std::snprintf(r.data() + 14, 40, "record %u", id);
    r[14 + std::strlen(r.data() + 14)] = ' ';
    return r;
}

inline std::string Dictionary(const std::string& dir) {
    std::string spec(16 + 32, '\0');
    auto put16 = [&](size_t at, uint16_t v) {
        spec[at] = static_cast<char>(v & 0xFF);
        spec[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0, kRecordLength);
    put16(2, 4096);
    put16(4, 2);
    put16(16, 1), put16(18, 4), put16(20, 0x0004);
    put16(32, 5), put16(34, 10), put16(36, 0x0001);
    std::string path = dir + "/bench.xdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    uint8_t len[2] = {static_cast<uint8_t>(spec.size()), 0};
    std::fwrite(len, 1, 2, f);
    std::fwrite(spec.data(), 1, spec.size(), f);
    std::fclose(f);
    return path;
}

} // namespace benchrecords
