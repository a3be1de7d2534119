// The exit statuses of a listing made without an operator (ORBICADE --output, ZAZIRIVI
// --unattended). ORBICADE passes the print program's status on as its own, so both programs
// share one table. With an operator both programs end with 0, as the suite's menu expects.
#pragma once

namespace base {

enum ExitStatus : int {
    kExitDone = 0,          // the listing was written to its file or sent to the printer
    kExitNothingToList = 1, // no contract to list: no page, nothing written
    kExitUsage = 2,         // a bad command line (unknown option, bad month or range)
    kExitCannotOpen = 3,    // a data file or the form definition cannot be opened or read
    kExitFileHeld = 4,      // a data file held exclusively by another program past the wait
    kExitListingCut = 5,    // a read failed during the listing: it would be incomplete
    kExitNotWritten = 6,    // the print file or the output file cannot be written
    kExitPrinter = 7,       // the printer does not exist, is stopped or refuses the job
    kExitPrintProgram = 8,  // the print program cannot be started or cannot use the print file
};

} // namespace base
