// The run sequence of the report program.
#pragma once

namespace app {

// Runs the program from start to end: session, installation root, form definition, data
// files, the print loop until the operator leaves the form with Esc, closing. Returns the
// exit code, always 0.
int RunOrbicade();

// The installation root, the work directory and the terminal directory made absolute (a
// relative value is taken from the directory the program was started in), so that paths
// formed from them still point to the same places after the current directory has changed to
// the root. ARXROOT, ARXTMP and ARXTERM of the environment are made absolute the same way, so
// that the programs started later (the print program) find the same directories.
void MakeDirectoriesAbsolute();

} // namespace app
