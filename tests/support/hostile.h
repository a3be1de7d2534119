// What someone else may have left in a shared directory under the name of one of our work
// files, for tests of the programs that open them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct HostileEntry {
    const char* what;
    // Puts the entry at path; foreign is an existing file of someone else, which must never
    // change. False when the entry could not be made.
    bool (*make)(const std::string& path, const std::string& foreign);
};

// A symbolic link to the foreign file, a dangling link, a FIFO, a directory, a hard link to
// the foreign file.
inline std::vector<HostileEntry> HostileEntries() {
    return {
        {"symbolic link to a foreign file",
         [](const std::string& p, const std::string& f) {
             return ::symlink(f.c_str(), p.c_str()) == 0;
         }},
        {"dangling symbolic link",
         [](const std::string& p, const std::string& f) {
             return ::symlink((f + ".missing").c_str(), p.c_str()) == 0;
         }},
        {"FIFO",
         [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0666) == 0; }},
        {"directory",
         [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0777) == 0; }},
        {"hard link to a foreign file",
         [](const std::string& p, const std::string& f) {
             return ::link(f.c_str(), p.c_str()) == 0;
         }},
    };
}

// Makes a sparse file of the size (no disk space is taken).
inline bool MakeSparseFile(const std::string& path, off_t size) {
    std::error_code ec;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size), ec);
    if (!ec) return true;
    if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size), ec);
    return !ec;
}

inline constexpr off_t kFiveGigabytes = off_t(5) << 30;

} // namespace testsupport
