// Finding the table of a print file from where its items sit, and the rows it gives: the
// listing (heading repeated on every page), other shapes of print files, and the streaming
// reader that the exports walk the print file with.
#include "support/listingfile.h"
#include "support/printfiles.h"
#include "text/dateformat.h"
#include "text/numberformat.h"
#include "text/texthelpers.h"
#include "zazirivi/exports.h"
#include "zazirivi/printreader.h"
#include "zazirivi/printtable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace printtest;
using zazirivi::CellKind;

// The session's date and number settings: the defaults ("/", DMA, decimal "'").
class PrintTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("ARXROOT", "/nonexistent-root/", 1);
        base::SessionSettings.language = "CAT";
        text::ForgetDateSettings();
        text::ForgetNumberSettings();
    }
};

struct Found {
    zazirivi::PrintTable table;
    std::vector<std::vector<std::string>> rows;
};

Found FindIn(const zazirivi::PrintDocument& document) {
    Found found;
    const zazirivi::PageWalk walk = zazirivi::DocumentWalk(document);
    EXPECT_EQ(zazirivi::FindTable(walk, found.table), zazirivi::kReadOk);
    EXPECT_EQ(zazirivi::WalkTableRows(walk, found.table,
                                      [&](const std::vector<std::string>& cells) {
                                          found.rows.push_back(cells);
                                      }),
              zazirivi::kReadOk);
    EXPECT_EQ(static_cast<int64_t>(found.rows.size()), found.table.rows);
    return found;
}

zazirivi::PrintDocument Parsed(const std::string& lines) {
    zazirivi::PrintDocument document;
    int32_t badLine = 0;
    EXPECT_EQ(zazirivi::ParsePrintFile(lines, document, badLine), zazirivi::kReadOk) << badLine;
    return document;
}

TEST_F(PrintTableTest, TheListingIsOneRowPerContractUnderOneHeading) {
    const auto dir = FreshWorkDir("table-listing");
    print::OpenPrintFile("");
    WriteFixtureListing(57); // two pages, the heading on each
    print::ClosePrintFile();
    const std::string path = (dir / "zazirivi.tmp").string();

    // The file walked as it is read gives what the whole document gives.
    zazirivi::PrintDocument document;
    int32_t badLine = 0;
    ASSERT_EQ(zazirivi::ReadPrintFile(path, document, badLine), zazirivi::kReadOk);
    const Found found = FindIn(document);
    zazirivi::PrintTable streamed;
    ASSERT_EQ(zazirivi::FindTable(zazirivi::FileWalk(path), streamed), zazirivi::kReadOk);
    EXPECT_EQ(streamed.rows, found.table.rows);
    EXPECT_EQ(streamed.heading, found.table.heading);

    const zazirivi::PrintTable& t = found.table;
    EXPECT_EQ(t.heading, (std::vector<std::string>{"REBUT", "ADRE\x80"
                                                            "A",
                                                   "DEPART.", "TITULAR", "CONTRACTE", "DUR.",
                                                   "VENCIMENT"}));
    ASSERT_EQ(t.columns.size(), 7u);
    const CellKind kinds[] = {CellKind::Number, CellKind::Text, CellKind::Text, CellKind::Text,
                              CellKind::Date,   CellKind::Number, CellKind::Date};
    for (size_t c = 0; c < 7; ++c)
        EXPECT_EQ(t.columns[c].kind, kinds[c]) << c;
    EXPECT_EQ(t.columns[1].width, 24u); // "PL. CATALUNYA 3 ─ BAIXOS", without its blanks
    EXPECT_EQ(t.title, kTitle);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);

    ASSERT_EQ(found.rows.size(), 57u);
    for (int i = 0; i < 57; ++i) {
        const FixtureRow r = FixtureRowAt(i);
        auto trim = [](const std::string& s) { return std::string(text::TrimBlanks(s)); };
        EXPECT_EQ(found.rows[i], (std::vector<std::string>{r.receipt, trim(r.address), trim(r.flat),
                                                           trim(r.holder), r.start, trim(r.months),
                                                           r.expiry}))
            << i;
    }
}

// Other shapes: which lines make the table, whether its first line is a heading, and how each
// column's cells are typed.
TEST_F(PrintTableTest, OtherShapesOfPrintFiles) {
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::string> heading;
        std::vector<std::vector<std::string>> rows;
        std::vector<CellKind> kinds;
    };
    const Case cases[] = {
        {"a letter: no table, one row per line of text",
         "DEVICE\r\nPAGE 20 \r\n 1 ,Benvolgut senyor,, 2 \r\n 5 ,Li comuniquem que, 1 \r\n"
         "JUSD\r\n 40 ,el contracte vence., 1 \r\n 1 ,   , 1 \r\n 30 ,Atentament, 1 \r\n",
         {},
         {{"Benvolgut senyor,"}, {"Li comuniquem que"}, {"el contracte vence."}, {"Atentament"}},
         {}},
        {"one page, heading underlined, codes with leading zeros stay text",
         "DEVICE\r\nPAGE 66 \r\n 20 ,TITOL, 2 \r\n 1 ,CODI, 0 \r\n 10 ,IMPORT, 0 \r\n"
         " 20 ,DATA, 1 \r\n 1 ,====, 1 \r\n 1 ,0012, 0 \r\n 10 ,1.234'50, 0 \r\n 20 ,1/2/2025, 1 \r\n"
         " 1 ,0340, 0 \r\n 10 ,-3, 0 \r\n 20 ,28/2/2025, 1 \r\n",
         {"CODI", "IMPORT", "DATA"},
         {{"0012", "1.234'50", "1/2/2025"}, {"0340", "-3", "28/2/2025"}},
         {CellKind::Text, CellKind::Number, CellKind::Date}},
        {"no heading: the first line is a row like the others",
         "DEVICE\r\n 1 ,A, 0 \r\n 10 ,1, 1 \r\n 1 ,B, 0 \r\n 10 ,2, 1 \r\n",
         {},
         {{"A", "1"}, {"B", "2"}},
         {CellKind::Text, CellKind::Number}},
        {"a heading over numbers, a blank cell, a total line of another shape left out",
         "DEVICE\r\n 1 ,NOM, 0 \r\nJUSD\r\n 20 ,QUANTITAT, 1 \r\n 1 ,PERE, 0 \r\nJUSD\r\n"
         " 20 ,5, 1 \r\n 1 ,ANNA, 0 \r\nJUSD\r\n 20 ,   , 1 \r\n 1 ,MARTA, 0 \r\nJUSD\r\n 20 ,12, 1 \r\n"
         " 5 ,TOTAL 17, 1 \r\n",
         {"NOM", "QUANTITAT"},
         {{"PERE", "5"}, {"ANNA", ""}, {"MARTA", "12"}},
         {CellKind::Text, CellKind::Number}},
        {"an item that only one row has makes a column of its own; the row is kept",
         "DEVICE\r\n 1 ,CODI, 0 \r\n 10 ,CARRER, 0 \r\n 40 ,DATA, 1 \r\n 1 ,1, 0 \r\n"
         " 10 ,MAJOR 1, 0 \r\n 40 ,1/3/2025, 1 \r\n 1 ,2, 0 \r\n 10 ,MAJOR 2, 0 \r\n"
         " 25 ,JOSEP PUIG, 0 \r\n 40 ,2/3/2025, 1 \r\n 1 ,3, 0 \r\n 10 ,MAJOR 3, 0 \r\n"
         " 40 ,3/3/2025, 1 \r\n",
         {"CODI", "CARRER", "", "DATA"},
         {{"1", "MAJOR 1", "", "1/3/2025"},
          {"2", "MAJOR 2", "JOSEP PUIG", "2/3/2025"},
          {"3", "MAJOR 3", "", "3/3/2025"}},
         {CellKind::Number, CellKind::Text, CellKind::Text, CellKind::Date}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = FindIn(Parsed(c.lines));
        EXPECT_EQ(found.table.heading, c.heading);
        EXPECT_EQ(found.rows, c.rows);
        ASSERT_EQ(found.table.columns.size(), c.kinds.size());
        for (size_t k = 0; k < c.kinds.size(); ++k)
            EXPECT_EQ(found.table.columns[k].kind, c.kinds[k]) << k;
    }
}

// The month a title names, in the session language, for the file name of an export.
TEST_F(PrintTableTest, MonthOfTheTitle) {
    struct Case {
        const char* language;
        const char* title;
        int32_t year, month;
    };
    const Case cases[] = {
        {"CAT", "RELACI\xe0 DE CONTRACTES QUE VENCEN DURANT MAR\x80 DEL 2025", 2025, 3},
        {"CAT", "VENCIMENTS D'ABRIL DEL 2024", 2024, 4},
        {"SPA", "CONTRATOS QUE VENCEN DURANTE SEPTIEMBRE DE 2024", 2024, 9},
        {"CAT", "MAIGRE 2024", 0, 0},        // not the word MAIG
        {"CAT", "GENER 12345", 0, 0},        // no year of four digits
        {"CAT", "LLISTAT DE PROPIETARIS", 0, 0},
    };
    for (const Case& c : cases) {
        base::SessionSettings.language = c.language;
        const std::string lines = std::string("DEVICE\r\n 10 ,") + c.title + ", 2 \r\n";
        const Found found = FindIn(Parsed(lines));
        EXPECT_EQ(found.table.title, c.title);
        EXPECT_EQ(found.table.year * 100 + found.table.month, c.year * 100 + c.month) << c.title;
    }
}

// The streaming reader reads what the whole-file parser reads, however the lines fall on the
// blocks it reads, and stops at the same malformed line.
TEST_F(PrintTableTest, StreamingReaderMatchesTheParser) {
    const auto dir = FreshWorkDir("table-stream");
    std::string bytes = "DEVICE x.csv\r\nPAGE 3 \r\n";
    for (int i = 0; i < 20000; ++i)
        bytes += " " + std::to_string(i % 90 + 1) + " ,item " + std::to_string(i) + ", " +
                 std::to_string(i % 2) + " \r\n";
    struct Case {
        std::string bytes;
        int16_t status;
        int32_t badLine;
    };
    const Case cases[] = {
        {bytes + "\x1a", zazirivi::kReadOk, 0},
        {bytes + "\x1a\r\n", zazirivi::kReadOk, 0},
        {bytes + " 1 ,last, 1 ", zazirivi::kReadOk, 0},
        {bytes + "\x1a\r\n 1 ,after, 1 \r\n", zazirivi::kReadMalformed, 20003},
        {bytes + "nonsense\r\n", zazirivi::kReadMalformed, 20003},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / "zazirivi.tmp", c.bytes);
        zazirivi::PrintDocument whole, streamed;
        int32_t wholeBad = 0, streamedBad = 0;
        EXPECT_EQ(zazirivi::ParsePrintFile(c.bytes, whole, wholeBad), c.status);
        const int16_t status = zazirivi::StreamPrintFile(
            (dir / "zazirivi.tmp").string(), streamed.device,
            [&](zazirivi::PrintPage&& page) { streamed.pages.push_back(std::move(page)); },
            streamedBad);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(wholeBad, c.badLine);
        EXPECT_EQ(streamedBad, c.badLine);
        if (c.status != zazirivi::kReadOk) continue;
        EXPECT_EQ(streamed.device, " x.csv");
        ASSERT_EQ(streamed.pages.size(), whole.pages.size());
        for (size_t p = 0; p < whole.pages.size(); ++p) {
            ASSERT_EQ(streamed.pages[p].items.size(), whole.pages[p].items.size());
            for (size_t i = 0; i < whole.pages[p].items.size(); ++i) {
                EXPECT_EQ(streamed.pages[p].items[i].text, whole.pages[p].items[i].text);
                EXPECT_EQ(streamed.pages[p].items[i].line, whole.pages[p].items[i].line);
            }
        }
    }
    std::string device;
    EXPECT_EQ(zazirivi::ReadDeviceLine((dir / "zazirivi.tmp").string(), device), zazirivi::kReadOk);
    EXPECT_EQ(device, " x.csv");
    EXPECT_EQ(zazirivi::ReadDeviceLine((dir / "missing.tmp").string(), device),
              zazirivi::kReadUnreadable);
}

} // namespace

namespace {

// The CSV bytes of a small table: byte-order mark, ";", CR LF, quoting, and a text that a
// spreadsheet would take for a formula kept as text; a negative number stays a number. A file
// that cannot be written is a failure and leaves nothing behind.
TEST_F(PrintTableTest, CsvBytes) {
    const auto dir = FreshWorkDir("table-csv");
    const zazirivi::PrintDocument document =
        Parsed("DEVICE\r\n 1 ,NOM, 0 \r\n 20 ,NOTA, 0 \r\nJUSD\r\n 40 ,IMPORT, 1 \r\n 1 ,----, 1 \r\n"
               " 1 ,=SUMA(A1), 0 \r\n 20 ,a;b, 0 \r\nJUSD\r\n 40 ,-5, 1 \r\n"
               " 1 ,\"cometes\", 0 \r\n 20 ,\x80" "a, 0 \r\nJUSD\r\n 40 ,1.234'5, 1 \r\n");
    const zazirivi::PageWalk walk = zazirivi::DocumentWalk(document);
    zazirivi::PrintTable table;
    ASSERT_EQ(zazirivi::FindTable(walk, table), zazirivi::kReadOk);
    ASSERT_EQ(zazirivi::WriteCsv(walk, table, (dir / "out.csv").string()), 0);
    EXPECT_EQ(ReadBytes(dir / "out.csv"), "\xEF\xBB\xBFNOM;NOTA;IMPORT\r\n"
                                          "'=SUMA(A1);\"a;b\";-5\r\n"
                                          "\"\"\"cometes\"\"\";\xC3\x87" "a;1.234'5\r\n");
    EXPECT_NE(zazirivi::WriteCsv(walk, table, (dir / "no/such/out.csv").string()), 0);
    EXPECT_NE(zazirivi::WriteWorkbook(walk, table, (dir / "no/such/out.xlsx").string()), 0);
    // Only the file written remains: no temporary file beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u);
}

} // namespace
