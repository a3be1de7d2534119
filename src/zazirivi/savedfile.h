// Every file the print program saves (text, PDF, spreadsheet, CSV) is written here: under a
// temporary name beside the file it is for, checked write by write up to the close, and only
// then renamed over it. A save that fails leaves neither a half-written file nor the loss of
// the one the name held before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace zazirivi {

// Writes the file at nativePath (a fresh name it may create or replace); false when any part
// of writing it failed.
using FileWriter = std::function<bool(const std::string& nativePath)>;

// Saves through write into the file at a path text of the system. 0, or 1 when it could not be
// written (nothing then changes at that path).
int16_t SaveFile(std::string_view systemPath, const FileWriter& write);

// A file written through stdio with every failure remembered.
struct OutputFile {
    std::FILE* file = nullptr;
    bool ok = false;
};

// Creates or empties the file. False when it cannot.
bool OpenOutput(OutputFile& out, const std::string& nativePath);
// Appends the bytes; a failure is kept and reported by CloseOutput.
void Put(OutputFile& out, std::string_view bytes);
// Flushes the file to the disk and closes it. True when every write, the flush and the close
// succeeded.
bool CloseOutput(OutputFile& out);

} // namespace zazirivi
