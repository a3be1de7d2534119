#include "print/printrun.h"

#include "base/builtintexts.h"
#include "base/exitstatus.h"
#include "base/session.h"
#include "forms/formloop.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "print/printfile.h"
#include "report/listing.h"
#include "screen/colours.h"
#include "screen/keys.h"
#include "screen/message.h"

namespace print {

std::vector<std::string> PrintProgramCommand() {
    // The program is always started by its path, never looked for on PATH (a stray program of
    // that name there must not receive the listing): without ARXEXE, the current directory
    // (the installation root).
    const std::string& dir = base::SessionSettings.programDir;
    return {(dir.empty() ? platform::CurrentDirectory() : dir) + "ZAZIRIVI"};
}

std::string PrintFileFailureText() {
    return base::ByLanguage("NO ES POT ESCRIURE EL FITXER D'IMPRESSI\xE0 ",
                           "NO SE PUEDE ESCRIBIR EL FICHERO DE IMPRESI\xE0N ",
                           "NON SE PODE ESCRIBIR O FICHEIRO DE IMPRESI\xE0N ",
                           "NON SE P\xE3T ESCRIURE ETH FICH\xD4R D'IMPRESSION ") +
           PrintFilePath();
}

std::string PrintProgramFailureText() {
    return base::ByLanguage("NO ES POT EXECUTAR EL PROGRAMA D'IMPRESSI\xE0 ",
                           "NO SE PUEDE EJECUTAR EL PROGRAMA DE IMPRESI\xE0N ",
                           "NON SE PODE EXECUTAR O PROGRAMA DE IMPRESI\xE0N ",
                           "NON SE P\xE3T EXECUTAR ETH PROGRAMA D'IMPRESSION ") +
           PrintProgramCommand().front();
}

ListingResult WriteListing(std::string_view device) {
    // A print file that cannot be written would hand the previous listing to the print
    // program as if it were this one: no listing and no print program then.
    if (OpenPrintFile(device) != 0) return ListingResult::NotWritten;
    const bool complete = report::PrintExpiryListing();
    // A listing cut short by a failed write (full disk) is not handed on either.
    if (ClosePrintFile() != 0) return ListingResult::NotWritten;
    // Nor one cut short by a failed read (the record manager's message has been given): the
    // print program would present its first pages as the whole listing.
    return complete ? ListingResult::Ready : ListingResult::Cut;
}

void RunPrintLoop() {
    screen::SetColour("n");
    platform::ClearScreen();
    for (;;) {
        screen::KeyCode key = 0;
        forms::RunForm(1, key);
        if (key == screen::kKeyEsc) return;
        const ListingResult listing = WriteListing(base::SessionSettings.outputDevice);
        if (listing == ListingResult::NotWritten)
            screen::ShowMessageUntilKey(12, PrintFileFailureText());
        if (listing != ListingResult::Ready) continue;
        // The print program finds the print file itself; the form comes back when it ends.
        if (!platform::RunProcess(PrintProgramCommand()))
            screen::ShowMessageUntilKey(12, PrintProgramFailureText());
    }
}

int MakeListingWithoutOperator(std::string_view output) {
    const std::string& program = base::SessionSettings.programName;
    switch (WriteListing(output)) {
    case ListingResult::NotWritten:
        platform::WriteErrorLines(program, PrintFileFailureText());
        return base::kExitNotWritten;
    case ListingResult::Cut:
        return base::kExitListingCut;
    case ListingResult::Ready:
        break;
    }
    std::vector<std::string> command = PrintProgramCommand();
    command.push_back(kPrintProgramUnattended);
    int status = 0;
    if (!platform::RunProcess(command, status)) {
        platform::WriteErrorLines(program, PrintProgramFailureText());
        return base::kExitPrintProgram;
    }
    return status;
}

} // namespace print
