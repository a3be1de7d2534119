// The print run: the parameter form, a listing into a fresh print file, and the hand-off to
// the suite's print program, over and over until the operator leaves the form with Esc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace print {

// Runs listings until the parameter form is left with Esc.
void RunPrintLoop();

// What became of a listing written into the print file.
enum class ListingResult {
    Ready,      // whole, ready for the print program
    NotWritten, // the print file could not be written (or not whole)
    Cut,        // a read failed: the record manager's message has been given
};

// One listing for the report parameters: the print file opened with the device line, the
// listing, the print file closed.
ListingResult WriteListing(std::string_view device);

// The option that tells the print program there is no operator: no screen, no key waits,
// messages on standard error, an exit status that tells what became of the listing.
inline constexpr const char* kPrintProgramUnattended = "--unattended";

// One listing for the report parameters, without an operator: written into the print file
// with the output as its device, then handed to the print program with kPrintProgramUnattended
// to be saved or printed. Messages go to standard error. Returns the exit status
// (base/exitstatus.h): the print program's own once it ran.
int MakeListingWithoutOperator(std::string_view output);

// The print program's command: programDir followed directly by "ZAZIRIVI", no arguments.
std::vector<std::string> PrintProgramCommand();

// The messages of a listing that could not be handed over, in the session language.
std::string PrintFileFailureText();
std::string PrintProgramFailureText();

} // namespace print
