// ORBICADE: the contract-expiry report program of the suite.
#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: ORBICADE\n"
    "       ORBICADE --month MM/AAAA [--from P/F] [--to P/F] --output FILE [--wait SECONDS]\n"
    "       ORBICADE --help | --version\n"
    "Without options: the parameter form in this terminal, a listing of the contracts that\n"
    "expire in the month given or earlier for each form filled in, handed to the print\n"
    "program ZAZIRIVI.\n"
    "With --month and --output: one listing without an operator (no terminal needed), saved\n"
    "or printed by ZAZIRIVI; messages on standard error in the session language.\n"
    "  --month MM/AAAA   the month of the listing (contracts that expire then or earlier)\n"
    "  --from P/F        the first property and flat of the range (default 1/0)\n"
    "  --to P/F          the last property and flat of the range (default 999/999);\n"
    "                    P alone: from the property's first flat, to its last\n"
    "  --output FILE     FILE.xlsx workbook, FILE.csv, FILE.pdf, any other name a text file\n"
    "                    (relative to the current directory); lp:PRINTER a printer of the\n"
    "                    print system, lp: the default printer\n"
    "  --wait SECONDS    how long to wait for a data file another program holds\n"
    "                    exclusively (default 60)\n"
    "Exit status: 0 written or sent; 1 no contract to list, nothing written; 2 bad command\n"
    "line; 3 a data file or the form definition cannot be opened; 4 a data file held\n"
    "exclusively longer than --wait; 5 a read failed during the listing; 6 the output or the\n"
    "print file cannot be written; 7 the printer does not exist, is stopped or refuses the\n"
    "job; 8 the print program cannot be started or cannot use the print file.\n"
    "See ORBICADE(1).\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("ORBICADE " ORB_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 1) return app::RunWithoutOperator(std::vector<std::string>(argv + 1, argv + argc));
    return app::RunOrbicade();
}
