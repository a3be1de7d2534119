#include "zazirivi/printreader.h"

#include "platform/system.h"
#include "text/texthelpers.h"

#include <cstdio>

namespace zazirivi {

namespace {

// What the reader keeps between lines: the page being filled, the line on it and the modes
// the control and alignment lines set. A page is handed to the sink once the next one starts
// (or the file ends), so only one page is held at a time.
struct ReaderState {
    const PageSink* sink = nullptr;
    PrintPage page;
    bool hasPage = false;
    int32_t line = 0;
    int16_t pendingLength = kDefaultPageLength; // length of the first page
    bool condensed = false;
    Alignment nextAlignment = Alignment::Left;
    std::vector<std::string> pendingControls; // controls read before the first page
};

void NewPage(ReaderState& s, int16_t length) {
    if (s.hasPage) (*s.sink)(std::move(s.page));
    s.page = PrintPage{};
    s.hasPage = true;
    s.page.length = length;
    s.page.controls = std::move(s.pendingControls);
    s.pendingControls.clear();
    s.line = 0;
}

// A page line starts a new page, except on a page that holds nothing yet: there it only sets
// the length, so a listing that begins with a page line prints no empty sheet first.
void PageLine(ReaderState& s, int16_t length) {
    if (s.hasPage && s.page.items.empty() && s.line == 0) {
        s.page.length = length;
        return;
    }
    if (!s.hasPage) s.pendingLength = length;
    NewPage(s, length);
}

void ControlLine(ReaderState& s, std::string_view code) {
    if (code == "@e") {
        s.condensed = true;
    } else if (code == "q") {
        s.condensed = false;
    } else if (s.hasPage) {
        s.page.controls.emplace_back(code);
    } else {
        s.pendingControls.emplace_back(code);
    }
}

Alignment AlignmentOf(std::string_view code) {
    switch (code.empty() ? 'E' : code.front()) {
    case 'C':
        return Alignment::Centre;
    case 'D':
    case 'R':
        return Alignment::Right;
    case 'A':
    case 'B':
        return Alignment::Both;
    case 'N':
        return Alignment::Numeric;
    default:
        return Alignment::Left;
    }
}

bool TextItem(ReaderState& s, std::string_view line) {
    size_t first = line.find(',');
    size_t last = line.rfind(',');
    if (first == std::string_view::npos || first == last) return false;
    int16_t column = 0, advance = 0;
    if (!ParsePrintNumber(line.substr(0, first), column)) return false;
    if (!ParsePrintNumber(line.substr(last + 1), advance)) return false;

    if (!s.hasPage) NewPage(s, s.pendingLength);
    // A full page goes on to the next sheet of the same length, as the paper would.
    if (s.page.length > 0 && s.line >= s.page.length) NewPage(s, s.page.length);

    PlacedText item;
    item.line = s.line;
    item.column = column;
    item.alignment = s.nextAlignment;
    item.condensed = s.condensed;
    item.text.assign(line.substr(first + 1, last - first - 1));
    for (char& ch : item.text) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 32 || b == 127 || b == 255) ch = ' ';
    }
    s.page.items.push_back(std::move(item));
    s.nextAlignment = Alignment::Left;
    // Paper does not move back: a negative advance keeps the line.
    if (advance > 0) s.line += advance;
    return true;
}

// Reads the lines of a print file one after the other: the device line, then the rest.
struct LineParser {
    ReaderState state;
    std::string* device = nullptr;
    int32_t number = 0;
    bool ended = false; // a DOS end-of-file mark was read

    // One line without its end; false when it is not a print file line.
    bool Line(std::string_view line, bool last) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A DOS end-of-file mark after the last line ends the file.
        if (line == "\x1a" && last) {
            ended = true;
            return true;
        }
        if (number == 1) {
            if (line.substr(0, 6) != "DEVICE") return false;
            device->assign(line.substr(6));
            return true;
        }
        if (line.empty()) return true;
        if (line.substr(0, 4) == "PAGE") {
            int16_t length = 0;
            if (!ParsePrintNumber(line.substr(4), length)) return false;
            PageLine(state, length);
            return true;
        }
        if (line.front() == '*') {
            ControlLine(state, line.substr(1));
            return true;
        }
        if (line.substr(0, 3) == "JUS") {
            state.nextAlignment = AlignmentOf(line.substr(3));
            return true;
        }
        return TextItem(state, line);
    }

    // After the last line: the page in hand goes to the sink.
    int16_t Finish(int32_t& badLine) {
        if (number == 0) {
            badLine = 1;
            return kReadMalformed;
        }
        if (state.hasPage) (*state.sink)(std::move(state.page));
        state.hasPage = false;
        return kReadOk;
    }
};

} // namespace

bool ParsePrintNumber(std::string_view text, int16_t& value) {
    text = text::TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        if (n > 32768) return false;
    }
    if (negative) n = -n;
    if (n > 32767) return false;
    value = static_cast<int16_t>(n);
    return true;
}

int16_t ParsePrintFile(std::string_view bytes, PrintDocument& document, int32_t& badLine) {
    document = PrintDocument{};
    badLine = 0;
    const PageSink sink = [&](PrintPage&& page) { document.pages.push_back(std::move(page)); };
    LineParser parser;
    parser.state.sink = &sink;
    parser.device = &document.device;
    size_t pos = 0;
    while (pos < bytes.size() && !parser.ended) {
        size_t end = bytes.find('\n', pos);
        std::string_view line =
            bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? bytes.size() : end + 1;
        if (!parser.Line(line, pos >= bytes.size())) {
            badLine = parser.number;
            return kReadMalformed;
        }
    }
    return parser.Finish(badLine);
}

int16_t StreamPrintFile(std::string_view systemPath, std::string& device, const PageSink& sink,
                        int32_t& badLine) {
    device.clear();
    badLine = 0;
    platform::FileHandle file = platform::OpenWorkFile(systemPath, platform::WorkFileMode::Read);
    if (!file) return kReadUnreadable;
    LineParser parser;
    parser.state.sink = &sink;
    parser.device = &device;
    // The file is read in blocks; a line cut by the end of a block waits for the rest. An
    // end-of-file mark is held back until it is known whether another line follows it.
    std::string pending;
    bool heldMark = false;
    auto feed = [&](std::string_view line) {
        std::string_view bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        if (heldMark && !parser.Line("\x1a", false)) return false;
        heldMark = bare == "\x1a";
        return heldMark || parser.Line(line, false);
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got == 0) break;
        pending.append(buffer.data(), got);
        size_t pos = 0;
        for (size_t end; (end = pending.find('\n', pos)) != std::string::npos; pos = end + 1) {
            if (!feed(std::string_view(pending).substr(pos, end - pos))) {
                badLine = parser.number;
                return kReadMalformed;
            }
        }
        pending.erase(0, pos);
    }
    if (std::ferror(file.get())) return kReadUnreadable;
    if (!pending.empty() && !feed(pending)) {
        badLine = parser.number;
        return kReadMalformed;
    }
    if (heldMark) parser.Line("\x1a", true);
    return parser.Finish(badLine);
}

int16_t ReadDeviceLine(std::string_view systemPath, std::string& device) {
    device.clear();
    platform::FileHandle file = platform::OpenWorkFile(systemPath, platform::WorkFileMode::Read);
    if (!file) return kReadUnreadable;
    std::string line;
    for (int c; (c = std::fgetc(file.get())) != EOF && c != '\n';)
        line += static_cast<char>(c);
    if (std::ferror(file.get())) return kReadUnreadable;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.substr(0, 6) != "DEVICE") return kReadMalformed;
    device = line.substr(6);
    return kReadOk;
}

int16_t ReadPrintFile(std::string_view systemPath, PrintDocument& document, int32_t& badLine) {
    document = PrintDocument{};
    const PageSink sink = [&](PrintPage&& page) { document.pages.push_back(std::move(page)); };
    const int16_t status = StreamPrintFile(systemPath, document.device, sink, badLine);
    if (status != kReadOk) document.pages.clear();
    return status;
}

} // namespace zazirivi
