#include "zazirivi/printprogram.h"

#include "base/session.h"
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

// Tells the operator why the print file cannot be used; false when it can.
bool ReportUnusable(int16_t status, int32_t badLine, const std::string& printFile,
                    const std::string& language) {
    if (status == kReadUnreadable) {
        ShowAndWait(MessageText(PrintMessage::CannotRead, language, FullPath(printFile)), language);
        return true;
    }
    if (status == kReadMalformed) {
        ShowAndWait(MessageText(PrintMessage::Malformed, language, std::to_string(badLine)),
                    language);
        return true;
    }
    return false;
}

} // namespace

int RunPrintProgram() {
    base::LoadSession();
    const std::string language = base::SessionSettings.language;
    const std::string printFile = print::PrintFilePath();

    std::string deviceLine;
    int16_t status = ReadDeviceLine(printFile, deviceLine);
    if (ReportUnusable(status, 1, printFile, language)) return 0;
    const Device device = ChooseDevice(deviceLine, IsKnownPrinter);

    // A spreadsheet or CSV export reads the print file as it goes, never all of it at once, so
    // a listing of any length is exported in the same memory.
    if (device.kind == DeviceKind::Workbook || device.kind == DeviceKind::CsvFile) {
        int32_t badLine = 0;
        Listing listing;
        listing.printFile = printFile;
        listing.walk = FileWalk(printFile, &badLine);
        PrintTable table;
        status = FindTable(listing.walk, table);
        if (ReportUnusable(status, badLine, printFile, language)) return 0;
        if (table.rows == 0) {
            ShowAndWait(MessageText(PrintMessage::NothingToPrint, language), language);
            return 0;
        }
        listing.table = &table;
        ShowAndWait(SendListing(listing, device, language), language);
        return 0;
    }

    PrintDocument document;
    int32_t badLine = 0;
    status = ReadPrintFile(printFile, document, badLine);
    if (ReportUnusable(status, badLine, printFile, language)) return 0;
    const std::vector<LaidOutPage> pages = LayOutPages(document);
    if (pages.empty()) {
        ShowAndWait(MessageText(PrintMessage::NothingToPrint, language), language);
        return 0;
    }
    Listing listing;
    listing.printFile = printFile;
    listing.pages = &pages;
    listing.walk = DocumentWalk(document);
    if (device.kind == DeviceKind::Screen)
        RunPreview(listing, language);
    else
        ShowAndWait(SendListing(listing, device, language), language);
    return 0;
}

} // namespace zazirivi
