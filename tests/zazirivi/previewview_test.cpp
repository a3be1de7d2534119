// The preview's window over the pages: keys, limits and the indicator line.
#include "support/listingfile.h"
#include "zazirivi/previewview.h"
#include "zazirivi/printreader.h"
#include "support/printfiles.h"

#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Each test writes its print file in a directory of its own (tests run in parallel).
std::vector<zazirivi::LaidOutPage> ListingPages(const std::string& name) {
    auto dir = FreshWorkDir(name);
    print::OpenPrintFile("");
    WriteFixtureListing(57);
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
    // Pages of 66 lines and 135 columns: the window reaches line 43 and column 56 at most.
    const Step steps[] = {
        {screen::kKeyUp, 0, 0, 0},       {screen::kKeyLeft, 0, 0, 0},
        {screen::kKeyDown, 0, 1, 0},     {screen::kKeyRight, 0, 1, 10},
        {screen::kKeyEnd, 0, 42, 10},    {screen::kKeyDown, 0, 42, 10},
        {screen::kKeyRight, 0, 42, 20},  {screen::kKeyRight, 0, 42, 30},
        {screen::kKeyRight, 0, 42, 40},  {screen::kKeyRight, 0, 42, 50},
        {screen::kKeyRight, 0, 42, 55},  {screen::kKeyPgDn, 1, 0, 55},
        {screen::kKeyPgDn, 1, 0, 55},    {screen::kKeyDown, 1, 1, 55},
        {screen::kKeyPgUp, 0, 0, 55},    {screen::kKeyPgUp, 0, 0, 55},
        {screen::kKeyHome, 0, 0, 0},     {screen::kKeyCtrlEnd, 1, 0, 0},
        {screen::kKeyCtrlHome, 0, 0, 0}, {'x', 0, 0, 0},
    };
    zazirivi::PreviewState state;
    int n = 0;
    for (const Step& s : steps) {
        zazirivi::PreviewKey(state, pages, s.key);
        SCOPED_TRACE("step " + std::to_string(n++));
        EXPECT_EQ(state.page, s.page);
        EXPECT_EQ(state.top, s.top);
        EXPECT_EQ(state.left, s.left);
        EXPECT_FALSE(state.done);
    }
    zazirivi::PreviewKey(state, pages, screen::kKeyEsc);
    EXPECT_TRUE(state.done);
}

TEST(Preview, ScreenShowsTheWindowAndTheIndicator) {
    const auto pages = ListingPages("preview-screen");
    zazirivi::PreviewState state;
    auto rows = zazirivi::PreviewScreen(state, pages, "CAT");
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), 80u);
    EXPECT_EQ(rows[0].substr(0, kCompany.size()), kCompany);
    EXPECT_EQ(rows[0].substr(75, 5), "P\xb7GIN"); // cut at the window's edge
    EXPECT_EQ(rows[5], std::string(80, '-'));
    EXPECT_EQ(rows[24], " P\x85gina 1/2   L\xa1nia 1-24/66   Columna 1-80/135" +
                            std::string(22, ' ') + "Esc: sortir ");

    zazirivi::PreviewKey(state, pages, screen::kKeyPgDn);
    for (int i = 0; i < 6; ++i)
        zazirivi::PreviewKey(state, pages, screen::kKeyRight);
    rows = zazirivi::PreviewScreen(state, pages, "SPA");
    // Columns 56..135: the page number of page 2 ends at column 85 (row position 29).
    EXPECT_EQ(rows[0].substr(20, 10), "P\xb7GINA   2");
    // Detail 56 (the first of page 2): start date at column 100, months ending at 116.
    EXPECT_EQ(rows[6].substr(44, 36), "28/03/2023     12         27/03/2024");
    EXPECT_EQ(rows[24].substr(0, 49), " P\xa0gina 2/2   L\xa1nea 1-24/66   Columna 56-135/135 ");
}

TEST(Preview, NoPages) {
    const std::vector<zazirivi::LaidOutPage> none;
    zazirivi::PreviewState state;
    zazirivi::PreviewKey(state, none, screen::kKeyPgDn);
    const auto rows = zazirivi::PreviewScreen(state, none, "GLG");
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], std::string(80, ' '));
    EXPECT_EQ(rows[24].substr(0, 12), " P\xa0xina 0/0 ");
}

} // namespace
