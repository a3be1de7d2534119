// The preview's window over the pages: keys, limits, the console's size, the status and key
// rows, the search and going to a page.
#include "support/listingfile.h"
#include "zazirivi/previewview.h"
#include "zazirivi/printreader.h"
#include "support/printfiles.h"

#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Each test writes its print file in a directory of its own (tests run in parallel).
std::vector<zazirivi::LaidOutPage> ListingPages(const std::string& name, int rows = 57) {
    auto dir = FreshWorkDir(name);
    print::OpenPrintFile("");
    WriteFixtureListing(rows);
    print::ClosePrintFile();
    zazirivi::PrintDocument document;
    int32_t badLine = 0;
    EXPECT_EQ(zazirivi::ReadPrintFile((dir / "zazirivi.tmp").string(), document, badLine), 0);
    return zazirivi::LayOutPages(document);
}

TEST(Preview, KeysMoveTheWindowWithinThePages) {
    const auto pages = ListingPages("preview-keys");
    ASSERT_EQ(pages.size(), 2u);
    struct Step {
        int16_t key;
        size_t page;
        int32_t top, left;
    };
    // Pages of 66 lines and 135 columns in 23 rows of 80: the window reaches line 44 and
    // column 56 at most.
    const Step steps[] = {
        {screen::kKeyUp, 0, 0, 0},       {screen::kKeyLeft, 0, 0, 0},
        {screen::kKeyDown, 0, 1, 0},     {screen::kKeyRight, 0, 1, 10},
        {screen::kKeyEnd, 0, 43, 10},    {screen::kKeyDown, 0, 43, 10},
        {screen::kKeyRight, 0, 43, 20},  {screen::kKeyRight, 0, 43, 30},
        {screen::kKeyRight, 0, 43, 40},  {screen::kKeyRight, 0, 43, 50},
        {screen::kKeyRight, 0, 43, 55},  {screen::kKeyPgDn, 1, 0, 55},
        {screen::kKeyPgDn, 1, 0, 55},    {screen::kKeyDown, 1, 1, 55},
        {screen::kKeyPgUp, 0, 0, 55},    {screen::kKeyPgUp, 0, 0, 55},
        {screen::kKeyHome, 0, 0, 0},     {screen::kKeyCtrlEnd, 1, 0, 0},
        {screen::kKeyCtrlHome, 0, 0, 0}, {'x', 0, 0, 0},
    };
    zazirivi::PreviewState state;
    zazirivi::SetPreviewSize(state, pages, 25, 80);
    int n = 0;
    for (const Step& s : steps) {
        zazirivi::PreviewKey(state, pages, s.key);
        SCOPED_TRACE("step " + std::to_string(n++));
        EXPECT_EQ(state.page, s.page);
        EXPECT_EQ(state.top, s.top);
        EXPECT_EQ(state.left, s.left);
        EXPECT_FALSE(state.done);
    }
    // A larger console shows more: at 120 x 40 the bottom is line 29, the right edge column 16.
    zazirivi::PreviewKey(state, pages, screen::kKeyEnd);
    zazirivi::SetPreviewSize(state, pages, 40, 120);
    EXPECT_EQ(state.top, 28); // kept within the page as the window grew
    for (int i = 0; i < 5; ++i)
        zazirivi::PreviewKey(state, pages, screen::kKeyRight);
    EXPECT_EQ(state.left, 15);
    // Smaller than 25 x 80 counts as 25 x 80.
    zazirivi::SetPreviewSize(state, pages, 10, 40);
    EXPECT_EQ(state.rows, 23);
    EXPECT_EQ(state.columns, 80);
    zazirivi::PreviewKey(state, pages, screen::kKeyEsc);
    EXPECT_TRUE(state.done);
}

TEST(Preview, ScreenShowsTheWindowTheStatusAndTheKeys) {
    const auto pages = ListingPages("preview-screen");
    zazirivi::PreviewState state;
    zazirivi::SetPreviewSize(state, pages, 25, 80);
    auto screen = zazirivi::PreviewScreen(state, pages, "CAT", 57);
    auto& rows = screen.rows;
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), 80u);
    EXPECT_EQ(rows[0].substr(0, kCompany.size()), kCompany);
    EXPECT_EQ(rows[0].substr(75, 5), "P\xb7GIN"); // cut at the window's edge
    EXPECT_EQ(rows[5], std::string(80, '-'));
    const auto padded = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    EXPECT_EQ(rows[23], padded(" P\x85gina 1/2   L\xa1nia 1-23/66   Columna 1-80/135   Files 57", 80));
    EXPECT_EQ(rows[24], padded(" F2 Destinaci\xa2  Ctrl+F Cerca  F3 Seg\x81"
                               "ent  Ctrl+G P\x85gina  Esc Surt",
                               80));

    zazirivi::PreviewKey(state, pages, screen::kKeyPgDn);
    for (int i = 0; i < 6; ++i)
        zazirivi::PreviewKey(state, pages, screen::kKeyRight);
    rows = zazirivi::PreviewScreen(state, pages, "SPA", 0).rows;
    // Columns 56..135: the page number of page 2 ends at column 85 (row position 29).
    EXPECT_EQ(rows[0].substr(20, 10), "P\xb7GINA   2");
    // Detail 56 (the first of page 2): start date at column 100, months ending at 116.
    EXPECT_EQ(rows[6].substr(44, 36), "28/03/2023     12         27/03/2024");
    // Without a table no row count is shown.
    EXPECT_EQ(rows[23], padded(" P\xa0gina 2/2   L\xa1nea 1-23/66   Columna 56-135/135", 80));

    // At 120 x 40 the whole width of the page and 38 of its lines are in view.
    zazirivi::SetPreviewSize(state, pages, 40, 120);
    rows = zazirivi::PreviewScreen(state, pages, "GLG", 57).rows;
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0].size(), 120u);
    EXPECT_EQ(rows[38], padded(" P\xa0xina 2/2   Li\xa4"
                               "a 1-38/66   Columna 16-135/135   Filas 57",
                               120));
}

TEST(Preview, NoPages) {
    const std::vector<zazirivi::LaidOutPage> none;
    zazirivi::PreviewState state;
    zazirivi::PreviewKey(state, none, screen::kKeyPgDn);
    EXPECT_FALSE(zazirivi::GoToPage(state, none, 1));
    state.search = "X";
    EXPECT_FALSE(zazirivi::FindNext(state, none, true));
    const auto rows = zazirivi::PreviewScreen(state, none, "GLG", 0).rows;
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], std::string(80, ' '));
    EXPECT_EQ(rows[23].substr(0, 12), " P\xa0xina 0/0 ");
}

// The search goes through the pages in both directions, going round, with letters folded as
// the suite folds them; the window moves to each match and the screen marks it.
TEST(Preview, SearchFindsAcrossPagesFolded) {
    const auto pages = ListingPages("preview-search", 120); // three pages
    ASSERT_EQ(pages.size(), 3u);
    zazirivi::PreviewState state;
    zazirivi::SetPreviewSize(state, pages, 25, 80);

    // "titular núm. 100" in small letters without the accent finds the holder of detail 100,
    // the 46th of page 2 (line 6 + 45 = 51).
    state.search = "titular num. 100";
    ASSERT_TRUE(zazirivi::FindNext(state, pages, true));
    EXPECT_EQ(state.matchPage, 1u);
    EXPECT_EQ(state.matchLine, 51);
    EXPECT_EQ(state.matchColumn, 63);
    EXPECT_EQ(state.page, 1u);
    EXPECT_EQ(state.top, 43); // as far down as the page goes
    EXPECT_EQ(state.left, 0); // its columns are in view already
    auto screen = zazirivi::PreviewScreen(state, pages, "CAT", 0);
    ASSERT_EQ(screen.marks.size(), 1u);
    EXPECT_EQ(screen.marks[0].row, 8);
    EXPECT_EQ(screen.marks[0].column, 63);
    EXPECT_EQ(screen.marks[0].length, 16);
    EXPECT_TRUE(screen.marks[0].current);
    EXPECT_EQ(screen.rows[8].substr(63, 16), "TITULAR N\xe9M. 100");
    // The only match: the next one is itself again.
    ASSERT_TRUE(zazirivi::FindNext(state, pages, true));
    EXPECT_EQ(state.matchLine, 51);
    // A match beyond the window's right edge brings its columns into view.
    state = {};
    zazirivi::SetPreviewSize(state, pages, 25, 80);
    state.search = "27/03/2024"; // the expiry of detail 27, at column 126
    ASSERT_TRUE(zazirivi::FindNext(state, pages, true));
    EXPECT_EQ(state.matchPage, 0u);
    EXPECT_EQ(state.matchLine, 33);
    EXPECT_EQ(state.matchColumn, 125);
    EXPECT_LE(state.left, 125);
    EXPECT_GE(state.left + state.columns, 135);

    // "major 11" is on detail 11 (page 1) and 110..119 (page 3): forward, back, round.
    state = {};
    zazirivi::SetPreviewSize(state, pages, 25, 80);
    state.search = "MAJOR 11";
    struct Hit {
        bool forward;
        size_t page;
        int32_t line;
    };
    const Hit hits[] = {
        {true, 0, 17},  {true, 2, 6},   {true, 2, 7},  {false, 2, 6},
        {false, 0, 17}, {false, 2, 15}, // round to the last match
        {true, 0, 17},                  // and back round to the first
        {true, 2, 6},
    };
    for (const Hit& h : hits) {
        ASSERT_TRUE(zazirivi::FindNext(state, pages, h.forward));
        EXPECT_EQ(state.matchPage, h.page);
        EXPECT_EQ(state.matchLine, h.line);
        EXPECT_EQ(state.page, h.page);
        EXPECT_LE(state.top, h.line);
        EXPECT_GT(state.top + state.rows, h.line);
    }
    // Several matches on screen: all marked, one of them current.
    screen = zazirivi::PreviewScreen(state, pages, "CAT", 0);
    EXPECT_GT(screen.marks.size(), 1u);
    EXPECT_EQ(std::count_if(screen.marks.begin(), screen.marks.end(),
                            [](const zazirivi::PreviewMark& m) { return m.current; }),
              1);

    // A text that is nowhere: false, nothing moves.
    const zazirivi::PreviewState before = state;
    state.search = "NO HI \x82S";
    EXPECT_FALSE(zazirivi::FindNext(state, pages, true));
    EXPECT_EQ(state.page, before.page);
    EXPECT_EQ(state.top, before.top);
    // Accented letters fold too: "çurró" finds ÇURRÓ.
    state.matched = false;
    state.search = "\x87urr\xa2";
    ASSERT_TRUE(zazirivi::FindNext(state, pages, true));
    EXPECT_EQ(state.matchPage, 0u);
    EXPECT_EQ(state.matchLine, 6);
}

TEST(Preview, GoToPage) {
    const auto pages = ListingPages("preview-goto", 120);
    zazirivi::PreviewState state;
    zazirivi::SetPreviewSize(state, pages, 25, 80);
    zazirivi::PreviewKey(state, pages, screen::kKeyDown);
    EXPECT_TRUE(zazirivi::GoToPage(state, pages, 3));
    EXPECT_EQ(state.page, 2u);
    EXPECT_EQ(state.top, 0);
    for (int64_t wrong : {0, 4, -1})
        EXPECT_FALSE(zazirivi::GoToPage(state, pages, wrong)) << wrong;
    EXPECT_EQ(state.page, 2u);
}

} // namespace
