// The devices the print program sends laid-out pages to: the screen preview, a text file, a
// PDF file, a spreadsheet or CSV file (exports.h), a printer of the print system (libcups).
#pragma once

#include "zazirivi/printlayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zazirivi {

enum class DeviceKind { Screen, TextFile, PdfFile, Workbook, CsvFile, Printer };

struct Device {
    DeviceKind kind = DeviceKind::Screen;
    std::string target; // file path text (code page 850) or printer name; "" = default printer
};

// Tells whether a name is a printer of the print system.
using PrinterCheck = bool (*)(std::string_view name);

// The device a device line names: empty or a screen name (CON, PANTALLA, SCREEN) -> the
// preview; "lp:NAME" -> that printer ("lp:" alone, PRN, LPT1..LPT3 -> the default printer);
// a name ending in ".pdf" -> a PDF file, ".xlsx" a workbook, ".csv" a CSV file; a bare name
// that isPrinter knows -> that printer; anything else -> a text file. Blanks around the name
// do not count.
Device ChooseDevice(std::string_view deviceLine, PrinterCheck isPrinter);

// Asks the print system whether it has a printer of that name.
bool IsKnownPrinter(std::string_view name);

struct Printer {
    std::string name;        // code page 850
    std::string description; // what the print system says of it, code page 850
    bool isDefault = false;
};

// The printers of the print system, as it lists them; empty when there is none or it cannot
// be reached.
std::vector<Printer> ListPrinters();

// The pages as UTF-8 text: each page's lines up to its last line with text, LF line ends,
// one form feed between pages.
std::string RenderText(const std::vector<LaidOutPage>& pages);

// Writes RenderText into a file (created or replaced). 0, or 1 when it cannot be written.
int16_t WriteTextFile(const std::vector<LaidOutPage>& pages, std::string_view systemPath);

// Writes one PDF page per page: A4, landscape when the page is wider than 96 columns, in
// DejaVu Sans Mono sized so the page's columns and lines fill the sheet inside its margins.
// 0, or 1 when the file cannot be written.
int16_t WritePdf(const std::vector<LaidOutPage>& pages, std::string_view nativePath);

enum class PrintStatus {
    Sent,
    NoSuchPrinter, // the print system has no printer of that name (or no default printer)
    Stopped,       // the printer is stopped: the listing would wait in its queue
    Refused,       // the print system did not take the job
};

// Renders the pages as a PDF and hands it to the printer (the default printer when printer
// is empty) through libcups, as a job with the title. said receives the print system's own
// words on a failure (the printer's state reasons for a stopped printer) and the printer's
// name when it was sent; code page 850.
PrintStatus SendToPrinter(const std::vector<LaidOutPage>& pages, std::string_view printer,
                          std::string_view title, std::string& said);

} // namespace zazirivi
