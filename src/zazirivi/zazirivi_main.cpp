// ZAZIRIVI: the suite's print program. Prints, previews or saves the print file of the session.
#include "zazirivi/printprogram.h"

#include <cstdio>
#include <cstring>

namespace {

const char* kUsage = "usage: ZAZIRIVI [--help | --version]\n"
                     "Without options: shows, prints or saves the print file of the session\n"
                     "(zazirivi.tmp in its work directory) on the device its first line names.\n"
                     "See ZAZIRIVI(1).\n";

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::puts("ZAZIRIVI " ORB_VERSION);
            return 0;
        }
        std::fprintf(stderr, "ZAZIRIVI: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    return zazirivi::RunPrintProgram();
}
