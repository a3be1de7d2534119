#include "zazirivi/printprogram.h"

#include "base/exitstatus.h"
#include "base/session.h"
#include "platform/terminal.h"
#include "print/printfile.h"
#include "zazirivi/destinations.h"
#include "zazirivi/preview.h"
#include "zazirivi/printdevices.h"
#include "zazirivi/printlayout.h"
#include "zazirivi/printmessages.h"
#include "zazirivi/printreader.h"
#include "zazirivi/printtable.h"

namespace zazirivi {

namespace {

// How the program tells what became of the print file: with an operator, shown until a key
// is pressed, and the exit status is always 0 (the report program carries on); without one,
// a failure goes to standard error and the exit status says what it was.
struct Telling {
    bool unattended = false;
    std::string language;

    int Tell(const std::string& lines, int status) const {
        if (!unattended) {
            ShowAndWait(lines, language);
            return base::kExitDone;
        }
        if (status != base::kExitDone) platform::WriteErrorLines("ZAZIRIVI", lines);
        return status;
    }
};

int SendStatus(SendOutcome outcome) {
    switch (outcome) {
    case SendOutcome::Done:
        return base::kExitDone;
    case SendOutcome::NotWritten:
        return base::kExitNotWritten;
    case SendOutcome::PrinterFailed:
        return base::kExitPrinter;
    case SendOutcome::Unreadable:
        break;
    }
    return base::kExitPrintProgram;
}

// Tells why the print file cannot be used; -1 when it can, else the exit status.
int ReportUnusable(int16_t status, int32_t badLine, const std::string& printFile,
                   const Telling& telling) {
    if (status == kReadUnreadable)
        return telling.Tell(
            MessageText(PrintMessage::CannotRead, telling.language, FullPath(printFile)),
            base::kExitPrintProgram);
    if (status == kReadMalformed)
        return telling.Tell(
            MessageText(PrintMessage::Malformed, telling.language, std::to_string(badLine)),
            base::kExitPrintProgram);
    return -1;
}

} // namespace

int RunPrintProgram(bool unattended) {
    base::LoadSession();
    const Telling telling{unattended, base::SessionSettings.language};
    const std::string& language = telling.language;
    const std::string printFile = print::PrintFilePath();

    std::string deviceLine;
    int16_t status = ReadDeviceLine(printFile, deviceLine);
    if (const int s = ReportUnusable(status, 1, printFile, telling); s >= 0) return s;
    const Device device = ChooseDevice(deviceLine, IsKnownPrinter);
    if (unattended && device.kind == DeviceKind::Screen)
        return telling.Tell(MessageText(PrintMessage::NeedsOperator, language), base::kExitUsage);

    // A spreadsheet or CSV export reads the print file as it goes, never all of it at once, so
    // a listing of any length is exported in the same memory.
    if (device.kind == DeviceKind::Workbook || device.kind == DeviceKind::CsvFile) {
        int32_t badLine = 0;
        Listing listing;
        listing.printFile = printFile;
        listing.walk = FileWalk(printFile, &badLine);
        PrintTable table;
        status = FindTable(listing.walk, table);
        if (const int s = ReportUnusable(status, badLine, printFile, telling); s >= 0) return s;
        if (table.rows == 0)
            return telling.Tell(MessageText(PrintMessage::NothingToPrint, language),
                                base::kExitNothingToList);
        listing.table = &table;
        const SendResult sent = SendListing(listing, device, language);
        return telling.Tell(sent.message, SendStatus(sent.outcome));
    }

    PrintDocument document;
    int32_t badLine = 0;
    status = ReadPrintFile(printFile, document, badLine);
    if (const int s = ReportUnusable(status, badLine, printFile, telling); s >= 0) return s;
    const std::vector<LaidOutPage> pages = LayOutPages(document);
    if (pages.empty())
        return telling.Tell(MessageText(PrintMessage::NothingToPrint, language),
                            base::kExitNothingToList);
    Listing listing;
    listing.printFile = printFile;
    listing.pages = &pages;
    listing.walk = DocumentWalk(document);
    if (device.kind == DeviceKind::Screen) {
        RunPreview(listing, language);
        return base::kExitDone;
    }
    const SendResult sent = SendListing(listing, device, language);
    return telling.Tell(sent.message, SendStatus(sent.outcome));
}

} // namespace zazirivi
