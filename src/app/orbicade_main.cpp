// ORBICADE: the contract-expiry report program of the suite.
#include "app/run.h"

#include <cstdio>
#include <cstring>

namespace {

const char* kUsage = "usage: ORBICADE [--help | --version]\n"
                     "Without options: the parameter form in this terminal, a listing of the\n"
                     "contracts that expire in the month given or earlier for each form filled in,\n"
                     "handed to the print program ZAZIRIVI. See ORBICADE(1).\n";

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::puts("ORBICADE " ORB_VERSION);
            return 0;
        }
        std::fprintf(stderr, "ORBICADE: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    return app::RunOrbicade();
}
