// The table of a print file on arbitrary print files: the rows handed out are as many as the
// table counts, each with one text per column, none of them the heading; the dates and numbers
// of typed columns read back as such; CSV fields of any text read back as the text.
#include "text/dateformat.h"
#include "text/numberformat.h"
#include "zazirivi/exports.h"
#include "zazirivi/printreader.h"
#include "zazirivi/printtable.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Reads a CSV field back as RFC 4180 says.
std::string Unquoted(const std::string& field) {
    if (field.empty() || field.front() != '"') return field;
    std::string out;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        out += field[i];
        if (field[i] == '"') ++i;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zazirivi::PrintDocument document;
    int32_t badLine = 0;
    if (zazirivi::ParsePrintFile(bytes, document, badLine) != zazirivi::kReadOk) return 0;
    const zazirivi::PageWalk walk = zazirivi::DocumentWalk(document);
    zazirivi::PrintTable table;
    if (zazirivi::FindTable(walk, table) != zazirivi::kReadOk) std::abort();
    if (!table.heading.empty() && table.heading.size() != table.columns.size()) std::abort();
    int64_t rows = 0;
    zazirivi::WalkTableRows(walk, table, [&](const std::vector<std::string>& cells) {
        ++rows;
        const size_t expected = table.columns.empty() ? 1 : table.columns.size();
        if (cells.size() != expected) std::abort();
        if (!table.heading.empty() && cells == table.heading) std::abort();
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (cells[c].empty()) continue;
            int32_t y, m, d;
            double value;
            if (table.columns[c].kind == zazirivi::CellKind::Date &&
                !text::ReadShownDate(cells[c], y, m, d))
                std::abort();
            if (table.columns[c].kind == zazirivi::CellKind::Number &&
                !text::ReadShownNumber(cells[c], value))
                std::abort();
        }
        for (const std::string& cell : cells)
            if (Unquoted(zazirivi::CsvField(cell)) != cell) std::abort();
    });
    if (rows != table.rows) std::abort();
    return 0;
}
