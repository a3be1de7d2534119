// ZAZIRIVI: the suite's print program. Prints, previews or saves the print file of the session.
#include "zazirivi/printprogram.h"

#include <cstdio>
#include <cstring>

namespace {

const char* kUsage =
    "usage: ZAZIRIVI [--unattended]\n"
    "       ZAZIRIVI --help | --version\n"
    "Shows, prints or saves the print file of the session (zazirivi.tmp in its work\n"
    "directory) on the device its first line names.\n"
    "  --unattended   no operator: nothing is drawn and no key is waited for; the device\n"
    "                 must be a file or a printer; a failure is told on standard error in\n"
    "                 the session language, and the exit status says what became of the\n"
    "                 listing: 0 written or sent; 1 nothing to print; 2 the device is the\n"
    "                 screen; 6 the file cannot be written; 7 the printer does not exist, is\n"
    "                 stopped or refuses the job; 8 the print file cannot be read or is\n"
    "                 malformed. Without it the exit status is always 0.\n"
    "See ZAZIRIVI(1).\n";

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::puts("ZAZIRIVI " ORB_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argc == 2 && std::strcmp(argv[1], "--unattended") == 0)
            return zazirivi::RunPrintProgram(true);
        std::fprintf(stderr, "ZAZIRIVI: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    return zazirivi::RunPrintProgram();
}
