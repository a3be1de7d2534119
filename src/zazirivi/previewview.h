// What the preview shows and how its keys move it: a window the console's size over one
// laid-out page, a status row (page, lines, columns, the table's rows) and a key row below it,
// and the search through the pages. Kept apart from the console so the viewer's behaviour is
// the same whatever draws it.
#pragma once

#include "screen/keys.h"
#include "zazirivi/printlayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zazirivi {

inline constexpr int32_t kPreviewSideStep = 10; // columns moved by Left and Right
inline constexpr int32_t kPreviewFooterRows = 2; // the status row and the key row

// Keys of the preview beyond moving: the search, the page prompt and the destination menu.
inline constexpr screen::KeyCode kKeyCtrlF = 6;
inline constexpr screen::KeyCode kKeyCtrlG = 7;
inline constexpr screen::KeyCode kKeyCtrlP = 16;
inline constexpr screen::KeyCode kKeyShiftF3 = screen::kKeyShiftF1 + 0x200;

struct PreviewState {
    size_t page = 0;   // index of the page shown
    int32_t top = 0;   // first page line shown
    int32_t left = 0;  // first page column shown, from 0
    bool done = false; // the operator left with Esc
    int32_t rows = 23;    // page lines the window shows: the console's rows less the footer
    int32_t columns = 80; // page columns the window shows: the console's columns
    std::string search;   // the text searched for (code page 850); empty: none
    bool matched = false; // a match of the search is current:
    size_t matchPage = 0;
    int32_t matchLine = 0, matchColumn = 0; // its page, line and first column (from 0)
};

// Fits the window to a console of that size (at least 25 x 80) and keeps it within the page.
void SetPreviewSize(PreviewState& state, const std::vector<LaidOutPage>& pages,
                    int16_t consoleRows, int16_t consoleColumns);

// Applies one moving key: Up/Down one line, Left/Right kPreviewSideStep columns, PgDn/PgUp
// the next or previous page (from its top), Home the top of the page, End its last
// screenful, Ctrl+Home/Ctrl+End the first/last page, Esc leaves. Other keys change nothing.
void PreviewKey(PreviewState& state, const std::vector<LaidOutPage>& pages, screen::KeyCode key);

// Shows page number (from 1) from its top; false, with nothing changed, when there is none.
bool GoToPage(PreviewState& state, const std::vector<LaidOutPage>& pages, int64_t number);

// Finds the next (or previous) place of state.search in the pages, from the current match or,
// without one, from the top of the window (a new search finds a match there too), going round
// past the last page to the first. Letters compare as the suite's capitals folding for search
// takes them (case and accents do not count). The match becomes current and the window moves
// to show it; false, with nothing changed, when the text is nowhere.
bool FindNext(PreviewState& state, const std::vector<LaidOutPage>& pages, bool forward);

// A stretch of a screen row to show highlighted: a match of the search.
struct PreviewMark {
    int32_t row = 0, column = 0, length = 0; // screen row and column from 0
    bool current = false;                    // the current match
};

struct PreviewScreenRows {
    std::vector<std::string> rows; // code page 850, each state.columns wide
    std::vector<PreviewMark> marks;
};

// The rows the preview shows in its state: the page window, the status row (page, lines,
// columns and, when the print file holds a table, its rows) and the key row.
PreviewScreenRows PreviewScreen(const PreviewState& state, const std::vector<LaidOutPage>& pages,
                                std::string_view language, int64_t tableRows);

} // namespace zazirivi
