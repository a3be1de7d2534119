// The table of a print file saved for a spreadsheet: a workbook (.xlsx) or a CSV file.
#pragma once

#include "zazirivi/printtable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zazirivi {

// The workbook: one sheet named after the title (cut to 31 characters), the heading row in
// bold, frozen, with an autofilter and repeated on every printed page; one row per detail row
// with dates as date cells shown in the user's date order, numbers as numbers and the rest
// (codes with leading zeros among them) as text; columns as wide as their content; printed
// across A4, fitted to the page width. Written row by row in constant memory. 0, or 1 when it
// could not be written.
int16_t WriteWorkbook(const PageWalk& walk, const PrintTable& table, std::string_view systemPath);

// The same rows as CSV: UTF-8 with a byte-order mark, ";" between fields, CR LF line ends,
// fields quoted as RFC 4180 says, every cell as the listing prints it. A text that a
// spreadsheet would take for a formula gets a leading apostrophe. 0, or 1 when it could not be
// written.
int16_t WriteCsv(const PageWalk& walk, const PrintTable& table, std::string_view systemPath);

// One CSV field: quoted when it holds ";", a double quote, CR or LF, inner quotes doubled.
std::string CsvField(std::string_view utf8);

} // namespace zazirivi
