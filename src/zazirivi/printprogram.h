// The print program: finds the print file of the session, reads it and sends its pages to the
// device its first line names.
#pragma once

namespace zazirivi {

// Runs the print program from start to end. The print file is only read, never changed or
// removed. With an operator every outcome is shown and the exit code is always 0, so the
// report program carries on. Unattended (no operator: a listing made from the command line):
// nothing is drawn and nothing waits for a key, a failure goes to standard error in the
// session language, and the exit code tells the outcome (base/exitstatus.h): 0 only when the
// listing was saved whole or taken by the printer.
int RunPrintProgram(bool unattended = false);

} // namespace zazirivi
