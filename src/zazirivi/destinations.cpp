#include "zazirivi/destinations.h"

#include "platform/codepage.h"
#include "platform/system.h"
#include "zazirivi/exports.h"
#include "zazirivi/printmessages.h"

#include <filesystem>
#include <system_error>

namespace zazirivi {

namespace {

// True when an output path names the print file itself, which must stay as it is.
bool IsPrintFile(std::string_view outputPath, std::string_view printFilePath) {
    std::error_code error;
    return std::filesystem::equivalent(platform::NativePath(outputPath),
                                       platform::NativePath(printFilePath), error) &&
           !error;
}

} // namespace

std::string FullPath(std::string_view systemPath) {
    std::error_code error;
    const std::filesystem::path native(platform::NativePath(systemPath));
    const std::filesystem::path full = std::filesystem::absolute(native, error);
    return platform::Utf8ToCp850((error ? native : full.lexically_normal()).string());
}

SendResult SendListing(const Listing& listing, const Device& device, std::string_view language) {
    const auto number = [](int64_t n) { return std::to_string(n); };
    if (device.kind == DeviceKind::Printer) {
        std::string said;
        const std::vector<LaidOutPage> none;
        const std::vector<LaidOutPage>& pages = listing.pages ? *listing.pages : none;
        const std::string title = listing.table ? listing.table->title : std::string();
        switch (SendToPrinter(pages, device.target, title, said)) {
        case PrintStatus::Sent:
            return {SendOutcome::Done,
                    MessageText(PrintMessage::Sent, language, said) + "\n" +
                        MessageText(PrintMessage::Pages, language, number(pages.size()))};
        case PrintStatus::NoSuchPrinter:
            return {SendOutcome::PrinterFailed,
                    (device.target.empty()
                         ? MessageText(PrintMessage::NoDefaultPrinter, language)
                         : MessageText(PrintMessage::NoSuchPrinter, language, device.target)) +
                        "\n" + said};
        case PrintStatus::Stopped:
            return {SendOutcome::PrinterFailed,
                    MessageText(PrintMessage::PrinterStopped, language, device.target) + "\n" +
                        said};
        case PrintStatus::Refused:
            break;
        }
        return {SendOutcome::PrinterFailed,
                MessageText(PrintMessage::PrinterFailed, language, device.target) + "\n" + said};
    }

    const std::string shown = FullPath(device.target);
    if (IsPrintFile(device.target, listing.printFile))
        return {SendOutcome::NotWritten,
                MessageText(PrintMessage::SameAsPrintFile, language, shown)};

    int16_t written = 1;
    std::string holds;
    if (device.kind == DeviceKind::Workbook || device.kind == DeviceKind::CsvFile) {
        PrintTable found;
        const PrintTable* table = listing.table;
        if (!table) {
            if (FindTable(listing.walk, found) != kReadOk)
                return {SendOutcome::Unreadable, MessageText(PrintMessage::CannotRead, language,
                                                             FullPath(listing.printFile))};
            table = &found;
        }
        written = device.kind == DeviceKind::Workbook
                      ? WriteWorkbook(listing.walk, *table, device.target)
                      : WriteCsv(listing.walk, *table, device.target);
        holds = MessageText(PrintMessage::Rows, language) + ": " + number(table->rows);
    } else if (listing.pages) {
        written = device.kind == DeviceKind::PdfFile ? WritePdf(*listing.pages, device.target)
                                                     : WriteTextFile(*listing.pages, device.target);
        holds = MessageText(PrintMessage::Pages, language, number(listing.pages->size()));
    }
    if (written != 0)
        return {SendOutcome::NotWritten, MessageText(PrintMessage::CannotWrite, language, shown)};
    return {SendOutcome::Done, MessageText(PrintMessage::Saved, language, shown) + "\n" + holds};
}

} // namespace zazirivi
