// ZAZIRIVI: the suite's print program. Prints, previews or saves the print file of the session.
#include "zazirivi/printprogram.h"

int main() {
    return zazirivi::RunPrintProgram();
}
