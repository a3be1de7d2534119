// The run sequence of the report program.
#pragma once

#include <string>
#include <vector>

namespace app {

// Runs the program from start to end: session, installation root, form definition, data
// files, the print loop until the operator leaves the form with Esc, closing. Returns the
// exit code, always 0.
int RunOrbicade();

// One listing without an operator, from the options (--month MM/AAAA, --from P/F, --to P/F,
// --output FILE, --wait SECONDS; as given, UTF-8): the session, the form definition's fields
// and the data files as at the terminal, the print file handed to the print program to be
// saved or printed. Nothing is drawn and nothing is read from the terminal; messages go to
// standard error in the session language. Returns the exit status (base/exitstatus.h).
int RunWithoutOperator(const std::vector<std::string>& args);

// The installation root, the work directory and the terminal directory made absolute (a
// relative value is taken from the directory the program was started in), so that paths
// formed from them still point to the same places after the current directory has changed to
// the root. ARXROOT, ARXTMP and ARXTERM of the environment are made absolute the same way, so
// that the programs started later (the print program) find the same directories.
void MakeDirectoriesAbsolute();

} // namespace app
