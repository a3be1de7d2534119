#include "zazirivi/previewview.h"

#include "text/texthelpers.h"
#include "zazirivi/printmessages.h"

#include <algorithm>

namespace zazirivi {

namespace {

int32_t LowestTop(const PreviewState& state, const LaidOutPage& page) {
    return std::max<int32_t>(PageLineCount(page) - state.rows, 0);
}

int32_t LowestLeft(const PreviewState& state, const LaidOutPage& page) {
    return std::max<int32_t>(page.width - state.columns, 0);
}

void KeepWithinPage(PreviewState& state, const std::vector<LaidOutPage>& pages) {
    if (pages.empty()) return;
    state.page = std::min(state.page, pages.size() - 1);
    const LaidOutPage& page = pages[state.page];
    state.top = std::clamp(state.top, 0, LowestTop(state, page));
    state.left = std::clamp(state.left, 0, LowestLeft(state, page));
}

std::string Fitted(std::string text, int32_t width) {
    text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
    return text;
}

// The text folded as the search compares it: letters to their plain capitals.
std::string SearchFolded(std::string_view text) {
    const int16_t folding = text::searchFolding;
    text::searchFolding = -1;
    std::string folded = text::FoldCapitals(text);
    text::searchFolding = folding;
    return folded;
}

} // namespace

void SetPreviewSize(PreviewState& state, const std::vector<LaidOutPage>& pages,
                    int16_t consoleRows, int16_t consoleColumns) {
    state.rows = std::max<int32_t>(consoleRows, 25) - kPreviewFooterRows;
    state.columns = std::max<int32_t>(consoleColumns, 80);
    KeepWithinPage(state, pages);
}

void PreviewKey(PreviewState& state, const std::vector<LaidOutPage>& pages, screen::KeyCode key) {
    if (key == screen::kKeyEsc) {
        state.done = true;
        return;
    }
    if (pages.empty()) return;
    const size_t lastPage = pages.size() - 1;
    switch (key) {
    case screen::kKeyUp:
        --state.top;
        break;
    case screen::kKeyDown:
        ++state.top;
        break;
    case screen::kKeyLeft:
        state.left -= kPreviewSideStep;
        break;
    case screen::kKeyRight:
        state.left += kPreviewSideStep;
        break;
    case screen::kKeyPgDn:
        if (state.page < lastPage) ++state.page, state.top = 0;
        break;
    case screen::kKeyPgUp:
        if (state.page > 0) --state.page, state.top = 0;
        break;
    case screen::kKeyHome:
        state.top = 0, state.left = 0;
        break;
    case screen::kKeyEnd:
        state.top = LowestTop(state, pages[std::min(state.page, lastPage)]);
        break;
    case screen::kKeyCtrlHome:
        state.page = 0, state.top = 0, state.left = 0;
        break;
    case screen::kKeyCtrlEnd:
        state.page = lastPage, state.top = 0;
        break;
    default:
        break;
    }
    KeepWithinPage(state, pages);
}

bool GoToPage(PreviewState& state, const std::vector<LaidOutPage>& pages, int64_t number) {
    if (number < 1 || number > static_cast<int64_t>(pages.size())) return false;
    state.page = static_cast<size_t>(number - 1);
    state.top = 0;
    KeepWithinPage(state, pages);
    return true;
}

bool FindNext(PreviewState& state, const std::vector<LaidOutPage>& pages, bool forward) {
    const std::string wanted = SearchFolded(state.search);
    if (wanted.empty() || pages.empty()) return false;
    // The lines of every page in one sequence: line i of page p is first[p] + i.
    std::vector<size_t> first(pages.size() + 1, 0);
    for (size_t p = 0; p < pages.size(); ++p)
        first[p + 1] = first[p] + pages[p].lines.size();
    const size_t total = first.back();
    if (total == 0) return false;
    auto pageOf = [&](size_t index) {
        return static_cast<size_t>(std::upper_bound(first.begin(), first.end(), index) -
                                   first.begin() - 1);
    };
    // Where the search starts: the current match, or the first line of the window.
    const size_t fromPage = state.matched ? state.matchPage : std::min(state.page, pages.size() - 1);
    const int32_t fromLine = state.matched ? state.matchLine : state.top;
    const std::vector<LaidOutLine>& lines = pages[fromPage].lines;
    const auto at = std::lower_bound(lines.begin(), lines.end(), fromLine,
                                     [](const LaidOutLine& l, int32_t n) { return l.line < n; });
    size_t start = first[fromPage] + static_cast<size_t>(at - lines.begin());
    // The first line is looked at from this column on (forward) or up to it (backward).
    size_t column = 0;
    bool skipFirst = false;
    if (state.matched) {
        if (forward)
            column = static_cast<size_t>(state.matchColumn) + 1;
        else if (state.matchColumn == 0)
            skipFirst = true;
        else
            column = static_cast<size_t>(state.matchColumn) - 1;
    } else if (!forward) {
        start += total - 1; // a new search backward starts on the line above the window
        column = std::string::npos;
    }
    start %= total;
    // Every line once, going round, and the first one again, whole, at the end.
    for (size_t k = 0; k <= total; ++k) {
        const size_t index = forward ? (start + k) % total : (start + total - k % total) % total;
        const size_t p = pageOf(index);
        const LaidOutLine& line = pages[p].lines[index - first[p]];
        if (k == 0 && skipFirst) continue;
        const std::string folded = SearchFolded(line.text);
        size_t found;
        if (k == 0)
            found = forward ? folded.find(wanted, column) : folded.rfind(wanted, column);
        else
            found = forward ? folded.find(wanted) : folded.rfind(wanted);
        if (found == std::string::npos) continue;
        state.matched = true;
        state.matchPage = p;
        state.matchLine = line.line;
        state.matchColumn = static_cast<int32_t>(found);
        // The match in view: its line a little below the top, its columns within the window.
        state.page = p;
        if (line.line < state.top || line.line >= state.top + state.rows)
            state.top = line.line - std::min<int32_t>(2, state.rows / 4);
        const int32_t end = state.matchColumn + static_cast<int32_t>(wanted.size());
        if (state.matchColumn < state.left || end > state.left + state.columns)
            state.left = std::max<int32_t>(0, end - state.columns / 2);
        KeepWithinPage(state, pages);
        return true;
    }
    return false;
}

PreviewScreenRows PreviewScreen(const PreviewState& state, const std::vector<LaidOutPage>& pages,
                                std::string_view language, int64_t tableRows) {
    PreviewScreenRows screen;
    screen.rows.reserve(static_cast<size_t>(state.rows + kPreviewFooterRows));
    const LaidOutPage* page = state.page < pages.size() ? &pages[state.page] : nullptr;
    const std::string wanted = SearchFolded(state.search);
    for (int32_t r = 0; r < state.rows; ++r) {
        std::string text;
        if (page) {
            const std::string& line = PageLineText(*page, state.top + r);
            if (static_cast<size_t>(state.left) < line.size()) text = line.substr(state.left);
            // Every match on the row, wholly or partly in view.
            if (!wanted.empty() && !line.empty()) {
                const std::string folded = SearchFolded(line);
                for (size_t at = folded.find(wanted); at != std::string::npos;
                     at = folded.find(wanted, at + 1)) {
                    const int32_t from = std::max<int32_t>(static_cast<int32_t>(at), state.left);
                    const int32_t to = std::min<int32_t>(
                        static_cast<int32_t>(at + wanted.size()), state.left + state.columns);
                    if (from >= to) continue;
                    const bool current = state.matched && state.matchPage == state.page &&
                                         state.matchLine == state.top + r &&
                                         state.matchColumn == static_cast<int32_t>(at);
                    screen.marks.push_back({r, from - state.left, to - from, current});
                }
            }
        }
        screen.rows.push_back(Fitted(std::move(text), state.columns));
    }

    const int32_t lines = page ? PageLineCount(*page) : 0;
    const int32_t width = page ? page->width : 0;
    const auto number = [](int64_t n) { return std::to_string(n); };
    std::string status =
        " " + MessageText(PrintMessage::PreviewPage, language) + " " +
        number(pages.empty() ? 0 : state.page + 1) + "/" + number(pages.size()) + "   " +
        MessageText(PrintMessage::PreviewLine, language) + " " + number(state.top + 1) + "-" +
        number(std::min(state.top + state.rows, std::max(lines, 1))) + "/" + number(lines) +
        "   " + MessageText(PrintMessage::PreviewColumn, language) + " " + number(state.left + 1) +
        "-" + number(std::min(state.left + state.columns, std::max(width, 1))) + "/" +
        number(width);
    if (tableRows > 0)
        status += "   " + MessageText(PrintMessage::Rows, language) + " " + number(tableRows);
    screen.rows.push_back(Fitted(status, state.columns));
    screen.rows.push_back(Fitted(" " + MessageText(PrintMessage::PreviewKeys, language), state.columns));
    return screen;
}

} // namespace zazirivi
