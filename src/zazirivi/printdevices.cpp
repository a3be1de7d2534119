#include "zazirivi/printdevices.h"

#include "platform/codepage.h"
#include "platform/system.h"

#include <algorithm>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "zazirivi/savedfile.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zazirivi {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A4 in points, and the margin left blank around the text.
constexpr double kA4Short = 595.28;
constexpr double kA4Long = 841.89;
constexpr double kMargin = 28.35; // 10 mm
// Pages up to this many columns fit upright; wider pages are printed across the sheet.
constexpr int32_t kPortraitColumns = 96;

// Where the monospaced font is installed on the usual distributions.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
};

// The font of the PDF, loaded from its file so that every page gets exactly this font (a
// font looked up by name may be replaced by one whose characters are not all of one width).
struct PdfFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;

    PdfFont() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        for (const char* file : kFontFiles) {
            if (FT_New_Face(library, file, 0, &face) == 0) break;
            face = nullptr;
        }
        if (face) cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
    // Called after every cairo object that uses the face is gone.
    ~PdfFont() {
        if (cairoFace) cairo_font_face_destroy(cairoFace);
        // Frees cairo's font caches, which still point at the face.
        cairo_debug_reset_static_data();
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    PdfFont(const PdfFont&) = delete;
    PdfFont& operator=(const PdfFont&) = delete;
};

} // namespace

Device ChooseDevice(std::string_view deviceLine, PrinterCheck isPrinter) {
    std::string_view name = TrimBlanks(deviceLine);
    const std::string upper = Upper(name);
    if (upper.empty() || upper == "CON" || upper == "CON:" || upper == "PANTALLA" ||
        upper == "SCREEN")
        return {DeviceKind::Screen, ""};
    if (upper == "PRN" || upper == "PRN:" || upper == "LPT1" || upper == "LPT2" ||
        upper == "LPT3" || upper == "LPT1:" || upper == "LPT2:" || upper == "LPT3:")
        return {DeviceKind::Printer, ""};
    if (upper.substr(0, 3) == "LP:")
        return {DeviceKind::Printer, std::string(TrimBlanks(name.substr(3)))};
    if (EndsWith(upper, ".PDF")) return {DeviceKind::PdfFile, std::string(name)};
    if (EndsWith(upper, ".XLSX")) return {DeviceKind::Workbook, std::string(name)};
    if (EndsWith(upper, ".CSV")) return {DeviceKind::CsvFile, std::string(name)};
    const bool bare = name.find_first_of("/\\.:") == std::string_view::npos;
    if (bare && isPrinter && isPrinter(name)) return {DeviceKind::Printer, std::string(name)};
    return {DeviceKind::TextFile, std::string(name)};
}

bool IsKnownPrinter(std::string_view name) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, std::string(name).c_str(), nullptr);
    if (!dest) return false;
    cupsFreeDests(1, dest);
    return true;
}

std::vector<Printer> ListPrinters() {
    std::vector<Printer> printers;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance) continue; // instances share their printer's queue
        Printer printer;
        printer.name = platform::Utf8ToCp850(dests[i].name);
        printer.isDefault = dests[i].is_default != 0;
        if (const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options))
            printer.description = platform::Utf8ToCp850(info);
        printers.push_back(std::move(printer));
    }
    cupsFreeDests(count, dests);
    return printers;
}

std::string RenderText(const std::vector<LaidOutPage>& pages) {
    std::string out;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0) out += '\f';
        int32_t next = 0;
        for (const LaidOutLine& line : pages[p].lines) {
            out.append(static_cast<size_t>(line.line - next), '\n');
            out += platform::Cp850ToUtf8(line.text);
            out += '\n';
            next = line.line + 1;
        }
    }
    return out;
}

int16_t WriteTextFile(const std::vector<LaidOutPage>& pages, std::string_view systemPath) {
    return SaveFile(systemPath, [&](const std::string& nativePath) {
        OutputFile out;
        if (!OpenOutput(out, nativePath)) return false;
        Put(out, RenderText(pages));
        return CloseOutput(out);
    });
}

namespace {

// cairo's output goes through this into the open file; a short write is a write error, which
// cairo keeps in the surface's status.
cairo_status_t WritePdfBytes(void* closure, const unsigned char* data, unsigned int length) {
    OutputFile& out = *static_cast<OutputFile*>(closure);
    Put(out, std::string_view(reinterpret_cast<const char*>(data), length));
    return out.ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool WritePdfAt(const std::vector<LaidOutPage>& pages, const std::string& path) {
    OutputFile out;
    if (!OpenOutput(out, path)) return false;
    PdfFont font;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(WritePdfBytes, &out, kA4Short, kA4Long);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        CloseOutput(out);
        return false;
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ZAZIRIVI");
    cairo_t* cr = cairo_create(surface);
    if (font.cairoFace)
        cairo_set_font_face(cr, font.cairoFace);
    else
        cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
    // The advance of one character at size 1: every character of a monospaced font has it.
    cairo_set_font_size(cr, 1.0);
    cairo_text_extents_t one{};
    cairo_text_extents(cr, "0", &one);
    const double advance = one.x_advance > 0 ? one.x_advance : 0.6;

    for (const LaidOutPage& page : pages) {
        const bool landscape = page.width > kPortraitColumns;
        const double sheetWidth = landscape ? kA4Long : kA4Short;
        const double sheetHeight = landscape ? kA4Short : kA4Long;
        cairo_pdf_surface_set_size(surface, sheetWidth, sheetHeight);

        const int32_t rows = std::max<int32_t>(PageLineCount(page), 1);
        const double rowHeight = (sheetHeight - 2 * kMargin) / rows;
        const double cellWidth = (sheetWidth - 2 * kMargin) / std::max<int32_t>(page.width, 1);
        const double size = std::min(cellWidth / advance, rowHeight / 1.15);
        cairo_set_font_size(cr, size);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const LaidOutLine& line : page.lines) {
            // Baseline in the lower part of the line's row, leaving room for descenders.
            cairo_move_to(cr, kMargin, kMargin + line.line * rowHeight + rowHeight * 0.8);
            cairo_show_text(cr, platform::Cp850ToUtf8(line.text).c_str());
        }
        cairo_show_page(cr);
    }
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return CloseOutput(out) && ok;
}

} // namespace

int16_t WritePdf(const std::vector<LaidOutPage>& pages, std::string_view systemPath) {
    return SaveFile(systemPath,
                    [&](const std::string& nativePath) { return WritePdfAt(pages, nativePath); });
}

PrintStatus SendToPrinter(const std::vector<LaidOutPage>& pages, std::string_view printer,
                          std::string_view title, std::string& said) {
    said.clear();
    const std::string name = platform::Cp850ToUtf8(printer);
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
    if (!dest) {
        said = platform::Utf8ToCp850(cupsLastErrorString());
        return PrintStatus::NoSuchPrinter;
    }
    const std::string destName = dest->name;
    // A stopped printer would keep the listing in its queue without printing it: the
    // operator is told instead, with the reasons the print system gives.
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    if (state && std::string_view(state) == "5") {
        const char* reasons =
            cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
        said = platform::Utf8ToCp850(reasons ? reasons : "");
        cupsFreeDests(1, dest);
        return PrintStatus::Stopped;
    }
    cupsFreeDests(1, dest);

    // The PDF is written in a directory of its own under the temporary directory, handed to
    // the print system and removed.
    const char* tmp = std::getenv("TMPDIR");
    std::string directory = std::string(tmp && *tmp ? tmp : "/tmp") + "/zazirivi-XXXXXX";
    if (!::mkdtemp(directory.data())) {
        said = platform::Utf8ToCp850(directory + ": " + std::strerror(errno));
        return PrintStatus::Refused;
    }
    const std::string file = directory + "/listing.pdf";
    PrintStatus status = PrintStatus::Sent;
    if (!WritePdfAt(pages, file)) {
        said = platform::Utf8ToCp850(file);
        status = PrintStatus::Refused;
    } else {
        const std::string jobTitle = platform::Cp850ToUtf8(title);
        const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, destName.c_str(), file.c_str(),
                                       jobTitle.empty() ? "ZAZIRIVI" : jobTitle.c_str(), 0, nullptr);
        if (job == 0) {
            said = platform::Utf8ToCp850(cupsLastErrorString());
            status = PrintStatus::Refused;
        } else {
            said = platform::Utf8ToCp850(destName);
        }
    }
    ::unlink(file.c_str());
    ::rmdir(directory.c_str());
    return status;
}

} // namespace zazirivi
