#include "zazirivi/exports.h"

#include "platform/codepage.h"
#include "text/dateformat.h"
#include "text/numberformat.h"
#include "zazirivi/savedfile.h"

#include <xlsxwriter.h>

#include <algorithm>

namespace zazirivi {

namespace {

// Days from 1899-12-30, the spreadsheet's day 0, to a date of the Gregorian calendar.
int64_t SerialDay(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468; // from 1970-01-01
    return days + 25569;
}

// The number format that shows a date as the listing does: day, month and year in the user's
// order and with the user's separator (written as a literal, so no locale replaces it).
std::string DateFormatCode() {
    const text::DateDisplay display = text::DateDisplaySettings();
    std::string code;
    for (char letter : display.order) {
        const char* part = letter == 'D' ? "d" : letter == 'M' ? "m" : letter == 'A' ? "yyyy" : "";
        if (!*part) continue;
        if (!code.empty()) code += std::string("\"") + display.separator + "\"";
        code += part;
    }
    return code.empty() ? "d\"/\"m\"/\"yyyy" : code;
}

// At most n characters of a UTF-8 text.
std::string FirstCharacters(const std::string& utf8, size_t n) {
    size_t count = 0, i = 0;
    for (; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
    }
    return utf8.substr(0, i);
}

// A sheet name from the title: the characters a sheet name cannot hold become blanks, at most
// 31 characters, no apostrophe at either end. Empty when nothing is left.
std::string SheetName(const std::string& title) {
    std::string name = platform::Cp850ToUtf8(title);
    for (char& c : name)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = ' ';
    name = FirstCharacters(name, 31);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\'')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\'')) name.erase(0, 1);
    return name;
}

// Width of a column in characters, with room for the filter button of the heading.
double ColumnWidth(const TableColumn& column, bool heading) {
    const double content = static_cast<double>(column.kind == CellKind::Date
                                                   ? std::max<size_t>(column.width, 10)
                                                   : column.width);
    return std::min(content + (heading ? 3.0 : 1.0), 80.0);
}

bool WriteWorkbookAt(const std::string& nativePath, const PageWalk& walk, const PrintTable& table) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(nativePath.c_str(), &options);
    if (!workbook) return false;
    bool ok = true;
    const std::string title = platform::Cp850ToUtf8(table.title);
    lxw_doc_properties properties{};
    properties.title = const_cast<char*>(title.c_str());
    properties.comments = const_cast<char*>("ZAZIRIVI");
    ok = ok && workbook_set_properties(workbook, &properties) == LXW_NO_ERROR;

    const std::string name = SheetName(table.title);
    lxw_worksheet* sheet = nullptr;
    if (!name.empty() && workbook_validate_sheet_name(workbook, name.c_str()) == LXW_NO_ERROR)
        sheet = workbook_add_worksheet(workbook, name.c_str());
    if (!sheet) sheet = workbook_add_worksheet(workbook, nullptr);
    if (!sheet) {
        workbook_close(workbook);
        return false;
    }

    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, DateFormatCode().c_str());
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format(text, "@");

    const bool heading = !table.heading.empty();
    const size_t columns = std::max<size_t>(table.columns.size(), 1);
    for (size_t c = 0; c < table.columns.size(); ++c)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             ColumnWidth(table.columns[c], heading), nullptr);
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, 9); // A4
    worksheet_fit_to_pages(sheet, 1, 0);

    lxw_row_t row = 0;
    if (heading) {
        for (size_t c = 0; c < table.heading.size(); ++c)
            ok = ok && worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                              platform::Cp850ToUtf8(table.heading[c]).c_str(),
                                              bold) == LXW_NO_ERROR;
        worksheet_freeze_panes(sheet, 1, 0);
        ok = ok && worksheet_repeat_rows(sheet, 0, 0) == LXW_NO_ERROR;
        row = 1;
    }

    const int16_t status = WalkTableRows(walk, table, [&](const std::vector<std::string>& cells) {
        if (!ok) return;
        if (row >= LXW_ROW_MAX) {
            ok = false; // more rows than a sheet holds
            return;
        }
        for (size_t c = 0; c < cells.size(); ++c) {
            const std::string& cell = cells[c];
            if (cell.empty()) continue;
            const auto col = static_cast<lxw_col_t>(c);
            const CellKind kind = c < table.columns.size() ? table.columns[c].kind : CellKind::Text;
            lxw_error written = LXW_NO_ERROR;
            int32_t y, m, d;
            double value;
            if (kind == CellKind::Date && text::ReadShownDate(cell, y, m, d))
                written = worksheet_write_number(sheet, row, col,
                                                 static_cast<double>(SerialDay(y, m, d)), date);
            else if (kind == CellKind::Number && text::ReadShownNumber(cell, value))
                written = worksheet_write_number(sheet, row, col, value, nullptr);
            else
                written = worksheet_write_string(sheet, row, col,
                                                 platform::Cp850ToUtf8(cell).c_str(),
                                                 kind == CellKind::Text ? text : nullptr);
            if (written != LXW_NO_ERROR) ok = false;
        }
        ++row;
    });
    if (status != kReadOk) ok = false;
    if (heading && row > 1)
        ok = ok && worksheet_autofilter(sheet, 0, 0, row - 1,
                                        static_cast<lxw_col_t>(columns - 1)) == LXW_NO_ERROR;
    const lxw_error closed = workbook_close(workbook);
    return ok && closed == LXW_NO_ERROR;
}

// A text cell that a spreadsheet would read as a formula.
bool LooksLikeFormula(std::string_view cell) {
    return !cell.empty() && (cell.front() == '=' || cell.front() == '+' || cell.front() == '-' ||
                             cell.front() == '@');
}

} // namespace

std::string CsvField(std::string_view utf8) {
    if (utf8.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(utf8);
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

int16_t WriteWorkbook(const PageWalk& walk, const PrintTable& table, std::string_view systemPath) {
    return SaveFile(systemPath, [&](const std::string& nativePath) {
        return WriteWorkbookAt(nativePath, walk, table);
    });
}

int16_t WriteCsv(const PageWalk& walk, const PrintTable& table, std::string_view systemPath) {
    return SaveFile(systemPath, [&](const std::string& nativePath) {
        OutputFile out;
        if (!OpenOutput(out, nativePath)) return false;
        std::string line;
        auto put = [&](const std::vector<std::string>& cells) {
            line.clear();
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c > 0) line += ';';
                std::string utf8 = platform::Cp850ToUtf8(cells[c]);
                const bool textColumn =
                    c >= table.columns.size() || table.columns[c].kind == CellKind::Text;
                if (textColumn && LooksLikeFormula(utf8)) utf8 = "'" + utf8;
                line += CsvField(utf8);
            }
            line += "\r\n";
            Put(out, line);
        };
        Put(out, "\xEF\xBB\xBF");
        if (!table.heading.empty()) put(table.heading);
        const int16_t status = WalkTableRows(walk, table, put);
        const bool closed = CloseOutput(out);
        return status == kReadOk && closed;
    });
}

} // namespace zazirivi
