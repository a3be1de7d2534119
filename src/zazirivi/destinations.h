// Sending a listing to one destination (a file of any of the formats, or a printer) and the
// message that tells the operator what became of it. The device line of the print file and
// the preview's destination menu both come here.
#pragma once

#include "zazirivi/printdevices.h"
#include "zazirivi/printlayout.h"
#include "zazirivi/printtable.h"

#include <string>
#include <string_view>
#include <vector>

namespace zazirivi {

// What the print program has of the listing.
struct Listing {
    std::string printFile;                           // path text of the print file
    const std::vector<LaidOutPage>* pages = nullptr; // its laid-out pages (text, PDF, printer)
    PageWalk walk;                                   // its pages as read (spreadsheet, CSV)
    const PrintTable* table = nullptr;               // its table, when already found
};

// What became of a listing sent to a device.
enum class SendOutcome {
    Done,          // saved whole, or taken by the printer
    NotWritten,    // the file cannot be written (or would be the print file itself)
    PrinterFailed, // the printer does not exist, is stopped or refused the job
    Unreadable,    // the print file could not be read for the table
};

struct SendResult {
    SendOutcome outcome = SendOutcome::Done;
    std::string message; // for the operator, in the session language (code page 850)
};

// Sends the listing to the device (not the screen). The message says: saved with the file's
// full path and what it holds, sent, or why not.
SendResult SendListing(const Listing& listing, const Device& device, std::string_view language);

// The full path of a path text as the operator finds it on this system (code page 850).
std::string FullPath(std::string_view systemPath);

} // namespace zazirivi
