// Fuzz target of the server file's locator: any bytes as a locator's text, through the
// parser, and as a file at a data file's path through the reader that opens it.
#include "recman/locator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace recman;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Locator locator;
    std::string error;
    if (ParseLocator(text, locator, error)) {
        // A sound locator's table name is safe in a quoted identifier, and it round-trips.
        for (char c : locator.table)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) std::abort();
        Locator again;
        if (!ParseLocator(LocatorText(locator), again, error) ||
            again.connect != locator.connect || again.table != locator.table)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    // One scratch file for the run, removed at exit.
    static const struct Scratch {
        std::string path;
        Scratch() {
            char name[] = "/tmp/recman-fuzz-locator-XXXXXX";
            int fd = mkstemp(name);
            if (fd >= 0) close(fd);
            path = name;
        }
        ~Scratch() { unlink(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        bool isLocator = false;
        ReadLocator(path, locator, isLocator, &error);
    }
    return 0;
}
