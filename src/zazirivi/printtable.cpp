#include "zazirivi/printtable.h"

#include "text/calendar.h"
#include "text/dateformat.h"
#include "text/numberformat.h"
#include "text/texthelpers.h"
#include "zazirivi/printlayout.h"

#include <algorithm>
#include <map>
#include <set>

namespace zazirivi {

namespace {

// An item's anchor: the column as written and how the item stands to it (left, right or
// centred), so a right-aligned number and its right-aligned heading share one anchor whatever
// their lengths.
int32_t AnchorOf(const PlacedText& item) {
    int32_t side = 0;
    switch (item.alignment) {
    case Alignment::Left:
    case Alignment::Both:
        side = 0;
        break;
    case Alignment::Right:
    case Alignment::Numeric:
        side = 1;
        break;
    case Alignment::Centre:
        side = 2;
        break;
    }
    return side * 65536 + (item.column + 32768);
}

// The items of one line of a page, in the order of the file.
struct PageLine {
    int32_t line = 0;
    std::vector<const PlacedText*> items;
};

// Calls visit for each line of the page that holds items. A page's items never go back up
// (paper does not move back), so the items of a line follow each other.
template <typename Visit> void ForEachLine(const PrintPage& page, Visit&& visit) {
    PageLine current;
    for (const PlacedText& item : page.items) {
        if (!current.items.empty() && item.line != current.line) {
            visit(current);
            current.items.clear();
        }
        current.line = item.line;
        current.items.push_back(&item);
    }
    if (!current.items.empty()) visit(current);
}

std::string Trimmed(std::string_view text) {
    return std::string(text::TrimBlanks(text));
}

bool HasText(const PageLine& line) {
    return std::any_of(line.items.begin(), line.items.end(),
                       [](const PlacedText* item) { return !text::TrimBlanks(item->text).empty(); });
}

// A rule: the line's text is one character of a rule (-, =, _, a box line) at least three times.
bool IsRule(const PageLine& line) {
    std::string all;
    for (const PlacedText* item : line.items)
        all += Trimmed(item->text);
    if (all.size() < 3) return false;
    const char c = all.front();
    if (c != '-' && c != '=' && c != '_' && c != '\xc4' && c != '\xcd') return false;
    return all.find_first_not_of(c) == std::string::npos;
}

// The text of each table column on a table line.
std::vector<std::string> CellsOf(const PageLine& line, const std::vector<TableColumn>& columns) {
    std::vector<std::string> cells(columns.size());
    for (const PlacedText* item : line.items) {
        const int32_t anchor = AnchorOf(*item);
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].anchor != anchor) continue;
            const std::string text = Trimmed(item->text);
            if (!text.empty()) cells[c] += (cells[c].empty() ? "" : " ") + text;
            break;
        }
    }
    return cells;
}

// Whether the line is a row of the table: two items or more, at least half of the columns
// shared by most lines (two at least) among them. Its other items make columns of their own,
// filled on fewer lines.
bool IsTableLine(const PageLine& line, const std::vector<TableColumn>& columns) {
    if (columns.empty() || line.items.size() < 2) return false;
    size_t shared = 0;
    std::set<int32_t> filled;
    for (const TableColumn& c : columns)
        if (c.shared) ++shared;
    for (const PlacedText* item : line.items) {
        const int32_t anchor = AnchorOf(*item);
        const bool isShared = std::any_of(columns.begin(), columns.end(), [&](const TableColumn& c) {
            return c.shared && c.anchor == anchor;
        });
        if (isShared) filled.insert(anchor);
    }
    return filled.size() >= std::max<size_t>(2, (shared + 1) / 2);
}

// The texts of a table line by anchor.
std::map<int32_t, std::string> CellsByAnchor(const PageLine& line) {
    std::map<int32_t, std::string> cells;
    for (const PlacedText* item : line.items) {
        const std::string text = Trimmed(item->text);
        std::string& cell = cells[AnchorOf(*item)];
        if (!text.empty()) cell += (cell.empty() ? "" : " ") + text;
    }
    return cells;
}

// What the cells of a column have been so far.
struct ColumnFacts {
    int64_t filled = 0;  // cells with text
    int64_t dates = 0;   // of them, dates
    int64_t numbers = 0; // of them, numbers without a leading zero
    size_t width = 0;
};

bool IsDateCell(const std::string& cell) {
    int32_t y, m, d;
    return text::ReadShownDate(cell, y, m, d);
}

// A number as pictures show it; "0123" is a code whose zero must stay, so it is not one.
bool IsNumberCell(const std::string& cell) {
    double value;
    if (!text::ReadShownNumber(cell, value)) return false;
    const size_t first = cell.find_first_of("0123456789");
    return !(cell[first] == '0' && first + 1 < cell.size() && cell[first + 1] >= '0' &&
             cell[first + 1] <= '9');
}

void Note(ColumnFacts& facts, const std::string& cell) {
    facts.width = std::max(facts.width, cell.size());
    if (cell.empty()) return;
    ++facts.filled;
    if (IsDateCell(cell))
        ++facts.dates;
    else if (IsNumberCell(cell))
        ++facts.numbers;
}

CellKind KindOf(const ColumnFacts& facts) {
    if (facts.filled == 0) return CellKind::Text;
    if (facts.dates == facts.filled) return CellKind::Date;
    if (facts.numbers == facts.filled) return CellKind::Number;
    return CellKind::Text;
}

bool Fits(const std::string& cell, CellKind kind) {
    if (cell.empty() || kind == CellKind::Text) return true;
    return kind == CellKind::Date ? IsDateCell(cell) : IsNumberCell(cell);
}

bool IsLetter(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 128;
}

// The month a title names: a month name of the session language as a word, followed within a
// few characters (a joining word) by a year of four digits.
void FindMonth(const std::string& title, int32_t& year, int32_t& month) {
    year = month = 0;
    const int16_t folding = text::searchFolding;
    text::searchFolding = 0;
    const std::string folded = text::FoldCapitals(title);
    for (int32_t m = 1; m <= 12 && month == 0; ++m) {
        const std::string name =
            text::FoldCapitals(text::FormatDate(text::MakeDate(2000, m, 1), 2, "m"));
        if (name.empty()) continue;
        for (size_t at = folded.find(name); at != std::string::npos;
             at = folded.find(name, at + 1)) {
            const size_t end = at + name.size();
            if ((at > 0 && IsLetter(folded[at - 1])) || (end < folded.size() && IsLetter(folded[end])))
                continue;
            const size_t digit = folded.find_first_of("0123456789", end);
            if (digit == std::string::npos || digit - end > 8 || digit + 4 > folded.size()) continue;
            const std::string_view run = std::string_view(folded).substr(digit, 4);
            if (run.find_first_not_of("0123456789") != std::string_view::npos) continue;
            if (digit + 4 < folded.size() && folded[digit + 4] >= '0' && folded[digit + 4] <= '9')
                continue;
            year = std::stoi(std::string(run));
            month = m;
            break;
        }
    }
    text::searchFolding = folding;
}

} // namespace

PageWalk FileWalk(std::string systemPath, int32_t* badLine) {
    return [path = std::move(systemPath), badLine](const PageVisitor& visit) {
        std::string device;
        int32_t bad = 0;
        const int16_t status =
            StreamPrintFile(path, device, [&](PrintPage&& page) { visit(page); }, bad);
        if (badLine) *badLine = bad;
        return status;
    };
}

PageWalk DocumentWalk(const PrintDocument& document) {
    return [&document](const PageVisitor& visit) {
        for (const PrintPage& page : document.pages)
            visit(page);
        return static_cast<int16_t>(kReadOk);
    };
}

int16_t FindTable(const PageWalk& walk, PrintTable& table) {
    table = PrintTable{};

    // First walk: on how many lines of two items or more each anchor is found.
    std::map<int32_t, int64_t> anchorLines;
    std::map<int32_t, int32_t> anchorStart;
    int64_t multiLines = 0, textLines = 0;
    std::string firstText; // the first line of text, the title of a print file without a table
    int16_t status = walk([&](const PrintPage& page) {
        ForEachLine(page, [&](const PageLine& line) {
            if (!HasText(line)) return;
            ++textLines;
            if (firstText.empty()) {
                for (const PlacedText* item : line.items)
                    firstText += (firstText.empty() ? "" : " ") + Trimmed(item->text);
                firstText = Trimmed(firstText);
            }
            if (line.items.size() < 2) return;
            ++multiLines;
            std::set<int32_t> anchors;
            for (const PlacedText* item : line.items) {
                const int32_t anchor = AnchorOf(*item);
                anchors.insert(anchor);
                auto [it, fresh] = anchorStart.try_emplace(anchor, StartColumn(*item));
                if (!fresh) it->second = std::min(it->second, StartColumn(*item));
            }
            for (int32_t anchor : anchors)
                ++anchorLines[anchor];
        });
    });
    if (status != kReadOk) return status;

    // The columns shared by most of those lines.
    for (const auto& [anchor, lines] : anchorLines)
        if (lines * 2 > multiLines)
            table.columns.push_back(TableColumn{anchor, anchorStart[anchor], true});
    std::sort(table.columns.begin(), table.columns.end(),
              [](const TableColumn& a, const TableColumn& b) {
                  return a.start != b.start ? a.start < b.start : a.anchor < b.anchor;
              });
    if (table.columns.size() < 2) table.columns.clear();

    // Second walk: the table lines, the first of them (the heading when it is one), the title
    // above it and what each anchor of the table lines holds.
    std::map<int32_t, std::string> candidate;
    bool haveCandidate = false;
    bool ruleAfterCandidate = false, lookingForRule = false;
    bool everyPageStartsWithIt = true;
    int64_t pagesWithTable = 0, tableLines = 0, candidateLines = 0;
    std::map<int32_t, ColumnFacts> facts;
    std::string title;
    bool titleDone = false;
    status = walk([&](const PrintPage& page) {
        bool pageHasTable = false;
        ForEachLine(page, [&](const PageLine& line) {
            if (!HasText(line)) return;
            if (lookingForRule) {
                ruleAfterCandidate = IsRule(line);
                lookingForRule = false;
            }
            if (!IsTableLine(line, table.columns)) {
                // The title: the longest line of one item above the table on the first page.
                if (!titleDone && line.items.size() == 1 && !IsRule(line)) {
                    const std::string text = Trimmed(line.items.front()->text);
                    if (text.size() > title.size()) title = text;
                }
                return;
            }
            titleDone = true;
            ++tableLines;
            const std::map<int32_t, std::string> cells = CellsByAnchor(line);
            for (const auto& [anchor, text] : cells) facts[anchor];
            if (!pageHasTable) {
                pageHasTable = true;
                ++pagesWithTable;
                if (haveCandidate && cells != candidate) everyPageStartsWithIt = false;
            }
            if (!haveCandidate) {
                haveCandidate = true;
                candidate = cells;
                lookingForRule = true;
            }
            if (cells == candidate) {
                ++candidateLines;
                return;
            }
            for (const auto& [anchor, text] : cells)
                Note(facts[anchor], text);
        });
    });
    if (status != kReadOk) return status;

    if (table.columns.empty()) {
        table.rows = textLines;
        table.title = firstText;
    } else {
        // The anchors that only some rows fill become columns too, so no text of a row is lost.
        for (const auto& entry : facts) {
            const int32_t anchor = entry.first;
            const bool known = std::any_of(table.columns.begin(), table.columns.end(),
                                           [&](const TableColumn& c) { return c.anchor == anchor; });
            if (!known) table.columns.push_back(TableColumn{anchor, anchorStart[anchor], false});
        }
        std::sort(table.columns.begin(), table.columns.end(),
                  [](const TableColumn& a, const TableColumn& b) {
                      return a.start != b.start ? a.start < b.start : a.anchor < b.anchor;
                  });
        auto textAt = [&](int32_t anchor) {
            const auto it = candidate.find(anchor);
            return it == candidate.end() ? std::string() : it->second;
        };
        bool mismatch = false;
        for (const TableColumn& c : table.columns)
            if (!Fits(textAt(c.anchor), KindOf(facts[c.anchor]))) mismatch = true;
        const bool heading = haveCandidate && tableLines > candidateLines &&
                             ((pagesWithTable >= 2 && everyPageStartsWithIt) ||
                              ruleAfterCandidate || mismatch);
        if (heading) {
            for (const TableColumn& c : table.columns) {
                table.heading.push_back(textAt(c.anchor));
                facts[c.anchor].width = std::max(facts[c.anchor].width, table.heading.back().size());
            }
            table.rows = tableLines - candidateLines;
        } else {
            table.rows = tableLines;
            if (haveCandidate)
                for (const auto& [anchor, text] : candidate)
                    Note(facts[anchor], text);
        }
        for (TableColumn& c : table.columns) {
            c.kind = KindOf(facts[c.anchor]);
            c.width = facts[c.anchor].width;
        }
        table.title = title.empty() ? firstText : title;
    }
    FindMonth(table.title, table.year, table.month);
    return kReadOk;
}

int16_t WalkTableRows(const PageWalk& walk, const PrintTable& table, const RowVisitor& visit) {
    if (table.columns.empty()) {
        return walk([&](const PrintPage& page) {
            PrintDocument one;
            one.pages.push_back(page);
            for (const LaidOutPage& laid : LayOutPages(one))
                for (const LaidOutLine& line : laid.lines) {
                    const std::string text = Trimmed(line.text);
                    if (!text.empty()) visit({text});
                }
        });
    }
    return walk([&](const PrintPage& page) {
        ForEachLine(page, [&](const PageLine& line) {
            if (!HasText(line) || !IsTableLine(line, table.columns)) return;
            std::vector<std::string> cells = CellsOf(line, table.columns);
            if (!table.heading.empty() && cells == table.heading) return;
            visit(cells);
        });
    });
}

} // namespace zazirivi
