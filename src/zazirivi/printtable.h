// The table a print file holds, found from the print file alone: the lines whose text items
// sit at the columns shared by most lines are its rows (an item of a row elsewhere makes a
// column of its own, so nothing of a row is lost), the first of them its heading row when
// it is one (repeated at the top of every page, underlined by a rule, or text over a column of
// numbers or dates). Page headers, page numbers, titles, rules and blank lines are left out.
// The spreadsheet and CSV exports and the preview's row count are built on it.
#pragma once

#include "zazirivi/printreader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zazirivi {

enum class CellKind : uint8_t {
    Text,
    Number, // every cell of the column is a number as pictures show it, none with a leading zero
    Date,   // every cell of the column is a date as the listing shows it
};

struct TableColumn {
    int32_t anchor = 0; // where its items sit: the column as written and how it is aligned
    int32_t start = 0;  // the leftmost first column of its items, which orders the columns
    bool shared = true; // one of the columns shared by most lines (the others: filled on fewer)
    CellKind kind = CellKind::Text;
    size_t width = 0; // the widest text of the column, the heading included, in characters
};

struct PrintTable {
    std::vector<TableColumn> columns; // left to right; empty: no table, one row per line
    std::vector<std::string> heading; // the heading row's texts (code page 850); empty: none
    int64_t rows = 0;                 // detail rows (lines of text when there is no table)
    std::string title;                // the listing's title (code page 850)
    int32_t year = 0, month = 0;      // the month the title names; 0 when it names none
};

// Goes through the pages of a print file from the first, each time it is called, and gives
// the read status (kReadOk, kReadUnreadable, kReadMalformed).
using PageVisitor = std::function<void(const PrintPage&)>;
using PageWalk = std::function<int16_t(const PageVisitor&)>;

// The pages of the print file at a path text of the system, read anew on every walk; badLine,
// when given, receives the first malformed line of a walk that found one.
PageWalk FileWalk(std::string systemPath, int32_t* badLine = nullptr);
// The pages of a document held in memory.
PageWalk DocumentWalk(const PrintDocument& document);

// Finds the table in two walks over the pages; the status of the walk.
int16_t FindTable(const PageWalk& walk, PrintTable& table);

// Gives each detail row in the order of the print file: one text (code page 850, without the
// blanks around it) per column of the table, or, without a table, one text per line of text.
using RowVisitor = std::function<void(const std::vector<std::string>& cells)>;
int16_t WalkTableRows(const PageWalk& walk, const PrintTable& table, const RowVisitor& visit);

} // namespace zazirivi
