// Environment, paths, files, directories, clock and pause: the operating-system services the
// program uses, taking and giving the system's CP850 texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// ---- Environment ----

// The value of an environment variable as CP850 text; the empty text when it is not set.
std::string GetEnvironment(std::string_view name);
// Sets an environment variable (CP850 value) for this process and the programs it starts.
void SetEnvironment(std::string_view name, std::string_view value);

// ---- Paths ----

// The native path for a path text of the system: CP850 to UTF-8 and every "\" to "/". Each
// component that exists with another letter case is found case-insensitively in its
// directory (an installation copied from another system keeps its own case); from the first
// component that does not exist on, the given case stays (a file created gets that name).
// A drive letter such as "C:" is an ordinary name part.
std::string NativePath(std::string_view systemPath);

// True when the path text names an absolute path ("/..." or "\...").
bool IsAbsolutePath(std::string_view systemPath);

bool FileExists(std::string_view systemPath);
bool DirectoryExists(std::string_view systemPath);
bool RemoveFile(std::string_view systemPath);

// Makes the directory the process's current directory; false when that fails.
bool ChangeDirectory(std::string_view systemPath);

// The current directory as CP850 text, ending with "/".
std::string CurrentDirectory();

// ---- Files ----

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Every open below gives regular files only: a directory, a FIFO or a device is refused
// without waiting on it (null).

// Open for reading; other programs may read and write the file meanwhile. Null when it fails.
FileHandle OpenShared(std::string_view systemPath);
// Open an existing file for reading and writing. Null when it does not exist or fails.
FileHandle OpenReadWrite(std::string_view systemPath);
// Create the file, or empty it when it exists, for reading and writing.
FileHandle OpenCreate(std::string_view systemPath);
// Open for reading and writing; a missing file is created empty, an existing one kept as is.
FileHandle OpenOrCreate(std::string_view systemPath);

// Flushes and closes a file, both checked; the handle is null afterwards. False when either
// failed (or there was no file).
bool CloseFile(FileHandle& file);

// ---- Work files ----

// The work and terminal directories are shared by many users and programs, so whatever lies
// there under a work file's name may have been put there by someone else. A work file is only
// used when it is a regular file under that one name: a symbolic link is never followed, a
// FIFO, a directory or a device is refused without waiting on it, and a file that has other
// names too (hard links) is never written. A refused file counts as one that cannot be opened.
enum class WorkFileMode {
    Read,    // reading only
    Update,  // reading and writing an existing file
    Keep,    // reading and writing; created empty when missing, kept as it is otherwise
    Replace, // reading and writing; created when missing, emptied otherwise
};
FileHandle OpenWorkFile(std::string_view systemPath, WorkFileMode mode);

// At most maxBytes from the start of a work file. False when it cannot be opened or read.
bool ReadWorkFile(std::string_view systemPath, size_t maxBytes, std::string& data);

// Writes a work file anew. True only when every write, the flush and the close worked; after
// a failure the file is left empty, so that no program takes a cut file for a whole one.
bool WriteWorkFile(std::string_view systemPath, std::string_view data);

// Ends the writing of a file that was written piece by piece: writesOk says whether every
// write so far worked. Flushes and closes it, checked; on any failure the file is emptied
// first (never left cut). True when the file was written whole. The handle is null after.
bool FinishWrittenFile(FileHandle& file, bool writesOk);

// ---- Clock, pause, random ----

struct LocalDay {
    int year, month, day;
};

// Today's local date from the system clock, or the date fixed by SetTodayForTests.
LocalDay Today();
// Fixes the date Today() gives (for tests); year 0 returns to the system clock.
void SetTodayForTests(LocalDay day);

// Sleeps for the given number of milliseconds (nothing for 0 or less).
void PauseMs(int32_t ms);

// A uniform random number in [0, 1).
double RandomUnit();

} // namespace platform
