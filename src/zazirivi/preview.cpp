#include "zazirivi/preview.h"

#include "base/session.h"
#include "forms/editor.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/colours.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/windows.h"
#include "text/texthelpers.h"
#include "zazirivi/previewview.h"
#include "zazirivi/printdevices.h"
#include "zazirivi/printmessages.h"
#include "zazirivi/savedfile.h"

#include <algorithm>
#include <cstdio>

namespace zazirivi {

namespace {

struct Preview {
    const Listing* listing = nullptr;
    const std::vector<LaidOutPage>* pages = nullptr;
    PrintTable table;
    bool tableFound = false;
    std::string language;
    PreviewState state;
};

void Draw(const Preview& view) {
    const PreviewScreenRows screen =
        PreviewScreen(view.state, *view.pages, view.language, view.tableFound ? view.table.rows : 0);
    const size_t pageRows = screen.rows.size() - kPreviewFooterRows;
    for (size_t r = 0; r < screen.rows.size(); ++r) {
        // The page in the normal colour, the status and key rows below it in reverse.
        screen::SetColour(r < pageRows ? "n" : "r");
        platform::SetCursorPosition(static_cast<int16_t>(r + 1), 1);
        platform::WriteText(screen.rows[r]);
    }
    // Matches of the search: the current one underlined, the others highlighted.
    for (const PreviewMark& mark : screen.marks) {
        screen::SetColour(mark.current ? "u" : "h");
        platform::SetCursorPosition(static_cast<int16_t>(mark.row + 1),
                                    static_cast<int16_t>(mark.column + 1));
        platform::WriteText(screen.rows[static_cast<size_t>(mark.row)].substr(
            static_cast<size_t>(mark.column), static_cast<size_t>(mark.length)));
    }
    screen::SetColour("n");
    platform::FlushConsole();
}

// Waits for a key press (mouse events do not count); the poll rests between looks.
screen::KeyCode NextKey() {
    for (;;) {
        const screen::KeyCode key = screen::TakeKeyCode();
        if (key != screen::kKeyNone && key != screen::kKeyMouse) return key;
    }
}

// A box in the message box's colours, centred on the console, of the given interior size;
// the caller pops it.
void OpenBox(int32_t rows, int32_t width) {
    const int32_t consoleRows = platform::ConsoleRows(), consoleColumns = platform::ConsoleColumns();
    width = std::min(width, consoleColumns - 2);
    const int32_t top = std::max<int32_t>(1, (consoleRows - rows - 2) / 2 + 1);
    const int32_t left = std::max<int32_t>(1, (consoleColumns - width - 2) / 2 + 1);
    screen::SetColour("+rh");
    screen::PushWindow(static_cast<int16_t>(top), static_cast<int16_t>(left),
                       static_cast<int16_t>(top + rows + 1), static_cast<int16_t>(left + width + 1));
    screen::DrawFrame(1);
}

void CloseBox() {
    screen::SetColour("-");
    screen::PopWindow();
}

// Asks for a text: the question on the first row of a box, the field below it (the suite's
// field editor, as long as the longest text the answer may need). Enter gives true and the
// text without its trailing blanks; Esc gives false.
bool AskText(std::string_view question, std::string& answer, int32_t length) {
    const int32_t width = std::min<int32_t>(std::max<int32_t>(static_cast<int32_t>(question.size()), 60),
                                            platform::ConsoleColumns() - 6);
    length = std::max<int32_t>(length, static_cast<int32_t>(answer.size()) + 1);
    const int32_t fieldRows = (length + width - 1) / width;
    length = fieldRows * width;
    OpenBox(fieldRows + 1, width + 2);
    screen::PlaceCursor(1, 2);
    platform::WriteText(question.substr(0, static_cast<size_t>(width)));
    std::string text = answer;
    text.resize(static_cast<size_t>(length), ' ');
    int16_t position = static_cast<int16_t>(std::min<size_t>(answer.size() + 1, text.size()));
    // The calculator and calendar hot keys of the forms have nothing to fill in here.
    const bool calculator = forms::CalculatorOpen, calendar = forms::CalendarOpen;
    forms::CalculatorOpen = forms::CalendarOpen = true;
    screen::KeyCode key = 0;
    for (;;) {
        int16_t row = 2, column = 2, fieldWidth = static_cast<int16_t>(width);
        forms::EditField(row, column, fieldWidth, text, position, key);
        if (key == screen::kKeyEnter || key == screen::kKeyEsc) break;
    }
    forms::CalculatorOpen = calculator;
    forms::CalendarOpen = calendar;
    CloseBox();
    if (key == screen::kKeyEsc) return false;
    answer = std::string(text::TrimTrailingBlanks(text));
    return true;
}

// A choice among entries in a box under its title: Up, Down, Home and End move, Enter or the
// entry's number (1 to 9) chooses, Esc gives -1.
int ChooseEntry(std::string_view title, const std::vector<std::string>& entries, int selected) {
    int32_t width = static_cast<int32_t>(title.size());
    for (const std::string& entry : entries)
        width = std::max<int32_t>(width, static_cast<int32_t>(entry.size()) + 4);
    width += 4;
    const int count = static_cast<int>(entries.size());
    OpenBox(count + 2, width);
    screen::PlaceCursor(1, 2);
    platform::WriteText(title);
    const bool cursorShown = platform::CursorVisible();
    platform::SetCursorSize(0);
    int chosen = -1;
    for (;;) {
        for (int i = 0; i < count; ++i) {
            screen::SetColour(i == selected ? "n" : "r");
            screen::PlaceCursor(static_cast<int16_t>(i + 3), 2);
            std::string line = std::to_string(i + 1) + ". " + entries[static_cast<size_t>(i)];
            line.resize(static_cast<size_t>(width - 2), ' ');
            platform::WriteText(line);
        }
        screen::SetColour("r");
        platform::FlushConsole();
        const screen::KeyCode key = NextKey();
        if (key == screen::kKeyEsc) break;
        if (key == screen::kKeyEnter) {
            chosen = selected;
            break;
        }
        if (key >= '1' && key <= '9' && key - '1' < count) {
            chosen = key - '1';
            break;
        }
        if (key == screen::kKeyUp) selected = (selected + count - 1) % count;
        if (key == screen::kKeyDown || key == screen::kKeyTab) selected = (selected + 1) % count;
        if (key == screen::kKeyHome) selected = 0;
        if (key == screen::kKeyEnd) selected = count - 1;
    }
    platform::SetCursorSize(cursorShown ? -1 : 0);
    CloseBox();
    return chosen;
}

// The message box with a key prompt, over the preview, until a key is pressed.
void Tell(const Preview& view, const std::string& text) {
    ShowAndWait(text, view.language);
}

// ---- the destination menu ----

// The file of the terminal that remembers the directory of the last save.
std::string LastDirectoryFile() {
    const std::string& dir = base::SessionSettings.terminalDir.empty()
                                 ? base::SessionSettings.workDir
                                 : base::SessionSettings.terminalDir;
    return dir + "ZazDesa.tmp";
}

std::string LastDirectory() {
    std::string dir;
    if (platform::FileHandle f = platform::OpenShared(LastDirectoryFile())) {
        char buffer[1024];
        const size_t got = std::fread(buffer, 1, sizeof buffer, f.get());
        dir.assign(buffer, got);
    }
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    if (dir.empty() || !platform::DirectoryExists(dir)) dir = platform::CurrentDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

void RememberDirectory(const std::string& path) {
    const std::string full = FullPath(path);
    const size_t slash = full.rfind('/');
    if (slash == std::string::npos) return;
    const std::string dir = full.substr(0, slash + 1);
    // Only a convenience: a directory that cannot be remembered changes nothing else.
    SaveFile(LastDirectoryFile(), [&](const std::string& nativePath) {
        OutputFile out;
        if (!OpenOutput(out, nativePath)) return false;
        Put(out, dir + "\r\n");
        return CloseOutput(out);
    });
}

// The default file name: the session's title made a file name (the listing's name in the
// session language without one), the listing's month, the format's extension.
std::string DefaultFileName(const Preview& view, std::string_view extension) {
    const int16_t folding = text::searchFolding;
    text::searchFolding = -1;
    const std::string plain = text::FoldCapitals(base::SessionSettings.title);
    text::searchFolding = folding;
    std::string stem;
    for (char c : plain) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            stem += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-') stem.pop_back();
    if (stem.empty()) stem = MessageText(PrintMessage::ListingName, view.language);
    if (view.tableFound && view.table.month > 0) {
        char month[32];
        std::snprintf(month, sizeof month, "-%04d-%02d", view.table.year, view.table.month);
        stem += month;
    }
    return stem + std::string(extension);
}

void SaveAs(Preview& view, DeviceKind kind, std::string_view extension) {
    std::string path = LastDirectory() + DefaultFileName(view, extension);
    if (!AskText(MessageText(PrintMessage::SaveAs, view.language), path, 120) || path.empty())
        return;
    if (platform::FileExists(path)) {
        const std::string yes = MessageText(PrintMessage::YesLetter, view.language);
        screen::ShowMessage(static_cast<int16_t>(platform::ConsoleRows() / 2),
                            MessageText(PrintMessage::Replace, view.language) + " " +
                                FullPath(path));
        platform::FlushConsole();
        const screen::KeyCode key = NextKey();
        screen::PopWindow();
        if (key != yes[0] && key != yes[0] - 'A' + 'a') return;
    }
    Listing listing = *view.listing;
    if (view.tableFound) listing.table = &view.table;
    const std::string said = SendListing(listing, Device{kind, path}, view.language).message;
    RememberDirectory(path);
    Draw(view);
    Tell(view, said);
}

void PrintOnPrinter(Preview& view) {
    const std::vector<Printer> printers = ListPrinters();
    if (printers.empty()) {
        Tell(view, MessageText(PrintMessage::NoPrinters, view.language));
        return;
    }
    std::vector<std::string> entries;
    int selected = 0;
    for (size_t i = 0; i < printers.size(); ++i) {
        std::string entry = printers[i].name;
        if (printers[i].isDefault) {
            entry += " (" + MessageText(PrintMessage::DefaultMark, view.language) + ")";
            selected = static_cast<int>(i);
        }
        if (!printers[i].description.empty() && printers[i].description != printers[i].name)
            entry += " - " + printers[i].description;
        entries.push_back(entry.substr(0, 60));
    }
    const int chosen =
        ChooseEntry(MessageText(PrintMessage::PrinterTitle, view.language), entries, selected);
    if (chosen < 0) return;
    Listing listing = *view.listing;
    if (view.tableFound) listing.table = &view.table;
    const std::string said =
        SendListing(listing, Device{DeviceKind::Printer, printers[static_cast<size_t>(chosen)].name},
                    view.language)
            .message;
    Draw(view);
    Tell(view, said);
}

void DestinationMenu(Preview& view) {
    const std::vector<std::string> entries = {
        MessageText(PrintMessage::MenuPrinter, view.language),
        MessageText(PrintMessage::MenuPdf, view.language),
        MessageText(PrintMessage::MenuText, view.language),
        MessageText(PrintMessage::MenuWorkbook, view.language),
        MessageText(PrintMessage::MenuCsv, view.language),
    };
    switch (ChooseEntry(MessageText(PrintMessage::MenuTitle, view.language), entries, 0)) {
    case 0:
        PrintOnPrinter(view);
        break;
    case 1:
        SaveAs(view, DeviceKind::PdfFile, ".pdf");
        break;
    case 2:
        SaveAs(view, DeviceKind::TextFile, ".txt");
        break;
    case 3:
        SaveAs(view, DeviceKind::Workbook, ".xlsx");
        break;
    case 4:
        SaveAs(view, DeviceKind::CsvFile, ".csv");
        break;
    default:
        break;
    }
}

// ---- search and pages ----

void Search(Preview& view, bool forward, bool ask) {
    if (ask || view.state.search.empty()) {
        std::string text = view.state.search;
        if (!AskText(MessageText(PrintMessage::SearchPrompt, view.language), text, 60)) return;
        if (text::TrimBlanks(text).empty()) return;
        view.state.search = text;
        view.state.matched = false;
    }
    if (!FindNext(view.state, *view.pages, forward)) {
        view.state.matched = false;
        Draw(view);
        Tell(view, MessageText(PrintMessage::NotFound, view.language, view.state.search));
    }
}

void AskPage(Preview& view) {
    const std::string range = "(1-" + std::to_string(view.pages->size()) + ")";
    std::string text;
    if (!AskText(MessageText(PrintMessage::GoToPrompt, view.language, range + ":"), text, 10))
        return;
    const std::string_view typed = text::TrimBlanks(text);
    int64_t number = 0;
    bool digits = !typed.empty() && typed.size() <= 9;
    for (char c : typed) {
        if (c < '0' || c > '9') digits = false;
        number = number * 10 + (c - '0');
    }
    if (!digits || !GoToPage(view.state, *view.pages, number))
        Tell(view, MessageText(PrintMessage::NoSuchPage, view.language, std::string(typed)) + " " +
                       range);
}

// Without a terminal to hold the viewer, the pages go out as text.
void WritePagesAsText(const std::vector<LaidOutPage>& pages, std::string_view language) {
    const std::string text = RenderText(pages);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    ShowAndWait(MessageText(PrintMessage::Pages, language, std::to_string(pages.size())), language);
}

} // namespace

void RunPreview(const Listing& listing, std::string_view language) {
    const std::vector<LaidOutPage>& pages = *listing.pages;
    const bool started = !platform::TerminalActive() && platform::StartTerminal(language);
    if (!platform::TerminalActive()) {
        WritePagesAsText(pages, language);
        return;
    }
    // The preview is drawn for any size: the console follows the terminal's.
    platform::FollowTerminalSize();
    const int16_t cursorSize = platform::CursorSize();
    const bool cursorShown = platform::CursorVisible();
    platform::SetCursorSize(0);
    screen::SetColour("+");

    Preview view;
    view.listing = &listing;
    view.pages = &pages;
    view.language = std::string(language);
    view.tableFound = FindTable(listing.walk, view.table) == kReadOk;
    int16_t rows = platform::ConsoleRows(), columns = platform::ConsoleColumns();
    SetPreviewSize(view.state, pages, rows, columns);
    Draw(view);
    while (!view.state.done) {
        // TakeKeyCode rests between polls, so waiting for a key keeps no processor busy.
        const screen::KeyCode key = screen::TakeKeyCode();
        if (rows != platform::ConsoleRows() || columns != platform::ConsoleColumns()) {
            rows = platform::ConsoleRows();
            columns = platform::ConsoleColumns();
            SetPreviewSize(view.state, pages, rows, columns);
            Draw(view);
        }
        if (key == screen::kKeyNone || key == screen::kKeyMouse) continue;
        switch (key) {
        case kKeyCtrlF:
        case '/':
            Search(view, true, true);
            break;
        case screen::kKeyF3:
        case 'n':
            Search(view, true, false);
            break;
        case kKeyShiftF3:
        case 'N':
            Search(view, false, false);
            break;
        case kKeyCtrlG:
            AskPage(view);
            break;
        case screen::kKeyF2:
        case kKeyCtrlP:
            DestinationMenu(view);
            break;
        default:
            PreviewKey(view.state, pages, key);
            break;
        }
        platform::SetCursorSize(0);
        if (!view.state.done) Draw(view);
    }

    screen::SetColour("-");
    platform::SetCursorSize(cursorShown ? cursorSize : 0);
    if (started) platform::EndTerminal();
}

} // namespace zazirivi
