// The print program's messages in the four languages of the suite, and how it shows them
// until the console layer takes over.
#pragma once

#include <string>
#include <string_view>

namespace zazirivi {

// The texts take a detail after them where the caller gives one (a path, a number, a name).
enum class PrintMessage {
    CannotRead,
    Malformed,
    NothingToPrint,
    CannotWrite,
    SameAsPrintFile,
    Saved,
    PrinterFailed,
    NoSuchPrinter,
    NoDefaultPrinter,
    PrinterStopped,
    NoPrinters,
    Sent,
    Pages,
    Rows,
    PressKey,
    PreviewPage,
    PreviewLine,
    PreviewColumn,
    PreviewKeys,
    SearchPrompt,
    NotFound,
    GoToPrompt,
    NoSuchPage,
    MenuTitle,
    MenuPrinter,
    MenuPdf,
    MenuText,
    MenuWorkbook,
    MenuCsv,
    PrinterTitle,
    DefaultMark,
    SaveAs,
    Replace,
    YesLetter,
    ListingName,
    NeedsOperator,
};

// The message in the session language ("CAT", "SPA", "GLG", "OCI"; any other is Catalan), as
// code page 850 bytes, with detail appended.
std::string MessageText(PrintMessage message, std::string_view language,
                        std::string_view detail = {});

// Writes the lines (code page 850) on the terminal and, when the input is a terminal, waits
// for one key press, so the operator reads them before the report program comes back.
void ShowAndWait(std::string_view lines, std::string_view language);

// Waits for one key press on a terminal input (nothing when the input is not a terminal).
void WaitForKey();

} // namespace zazirivi
