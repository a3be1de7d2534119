#include "platform/terminal.h"

#include "platform/codepage.h"
#include "platform/console_backend.h"
#include "platform/terminaltype.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

// ---- Key decoding ----

namespace {

// Scan codes of the keys without character.
constexpr uint8_t kScanF1 = 0x3B, kScanF11 = 0x57, kScanF12 = 0x58;
constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
constexpr uint8_t kScanHome = 0x47, kScanEnd = 0x4F, kScanPageUp = 0x49, kScanPageDown = 0x51;
constexpr uint8_t kScanInsert = 0x52, kScanDelete = 0x53, kScanKeypadCentre = 0x4C;
constexpr uint8_t kScanTab = 0x0F;

uint8_t FunctionKeyScan(int n) { // n = 1..12
    if (n <= 10) return static_cast<uint8_t>(kScanF1 + n - 1);
    return n == 11 ? kScanF11 : kScanF12;
}

// The modifier state of an xterm modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4).
uint16_t ModifiersOf(int m) {
    const int bits = m - 1;
    uint16_t mods = 0;
    if (bits & 1) mods |= kShift;
    if (bits & 2) mods |= kLeftAlt;
    if (bits & 4) mods |= kLeftCtrl;
    return mods;
}

InputEvent OwnKeyEvent(int key, uint16_t mods) {
    if (key >= kOwnF1 && key < kOwnF1 + 12) return ExtendedKeyEvent(FunctionKeyScan(key), mods);
    if (key >= kOwnKeypad0 && key < kOwnKeypad0 + 10)
        return CharacterEvent(static_cast<uint8_t>('0' + key - kOwnKeypad0), mods);
    switch (key) {
    case kOwnUp:
        return ExtendedKeyEvent(kScanUp, mods);
    case kOwnDown:
        return ExtendedKeyEvent(kScanDown, mods);
    case kOwnRight:
        return ExtendedKeyEvent(kScanRight, mods);
    case kOwnLeft:
        return ExtendedKeyEvent(kScanLeft, mods);
    case kOwnHome:
        return ExtendedKeyEvent(kScanHome, mods);
    case kOwnEnd:
        return ExtendedKeyEvent(kScanEnd, mods);
    case kOwnInsert:
        return ExtendedKeyEvent(kScanInsert, mods);
    case kOwnDelete:
        return ExtendedKeyEvent(kScanDelete, mods);
    case kOwnPageUp:
        return ExtendedKeyEvent(kScanPageUp, mods);
    case kOwnPageDown:
        return ExtendedKeyEvent(kScanPageDown, mods);
    case kOwnKeypadCentre:
        return ExtendedKeyEvent(kScanKeypadCentre, mods);
    case kOwnBackTab:
        return ExtendedKeyEvent(kScanTab, mods | kShift);
    case kOwnKeypadPoint:
        return CharacterEvent('.', mods);
    case kOwnKeypadPlus:
        return CharacterEvent('+', mods);
    case kOwnKeypadMinus:
        return CharacterEvent('-', mods);
    case kOwnKeypadTimes:
        return CharacterEvent('*', mods);
    case kOwnKeypadDivide:
        return CharacterEvent('/', mods);
    case kOwnKeypadEnter:
        return CharacterEvent(13, mods);
    default:
        return InputEvent{};
    }
}

// Scan codes of the letter keys a..z on the PC keyboard.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

} // namespace

InputEvent DecodeTerminalKey(bool isKeyCode, uint32_t value) {
    if (!isKeyCode) {
        switch (value) {
        case 0:
            return InputEvent{}; // Ctrl+Space: no key
        case 10:
            return CharacterEvent(13); // Ctrl+J, keypad Enter without keypad mode
        case 127:
            return CharacterEvent(8);
        case 0x131:
            return CharacterEvent(0xD5); // the byte's character before the euro
        default:
            break;
        }
        if (value < 128) return CharacterEvent(static_cast<uint8_t>(value));
        const int byte = UnicodeToCp850(static_cast<char32_t>(value));
        return byte < 0 ? InputEvent{} : CharacterEvent(static_cast<uint8_t>(byte));
    }
    const int code = static_cast<int>(value);
    if (code >= kOwnKeyBase && code < kOwnKeyBase + 0x1000) {
        const int rest = code - kOwnKeyBase;
        return OwnKeyEvent(rest / 16, ModifiersOf(rest % 16 == 0 ? 1 : rest % 16));
    }
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        // ncurses numbers modified function keys in groups of twelve.
        static constexpr uint16_t kGroups[] = {
            0, kShift, kLeftCtrl, kLeftCtrl | kShift, kLeftAlt, kLeftAlt | kShift};
        const int n = code - KEY_F(0) - 1;
        return ExtendedKeyEvent(FunctionKeyScan(n % 12 + 1), kGroups[n / 12]);
    }
    switch (code) {
    case KEY_UP:
        return ExtendedKeyEvent(kScanUp);
    case KEY_DOWN:
        return ExtendedKeyEvent(kScanDown);
    case KEY_LEFT:
        return ExtendedKeyEvent(kScanLeft);
    case KEY_RIGHT:
        return ExtendedKeyEvent(kScanRight);
    case KEY_HOME:
        return ExtendedKeyEvent(kScanHome);
    case KEY_END:
        return ExtendedKeyEvent(kScanEnd);
    case KEY_PPAGE:
        return ExtendedKeyEvent(kScanPageUp);
    case KEY_NPAGE:
        return ExtendedKeyEvent(kScanPageDown);
    case KEY_IC:
        return ExtendedKeyEvent(kScanInsert);
    case KEY_DC:
        return ExtendedKeyEvent(kScanDelete);
    case KEY_B2:
    case KEY_BEG:
        return ExtendedKeyEvent(kScanKeypadCentre);
    case KEY_BTAB:
        return ExtendedKeyEvent(kScanTab, kShift);
    case KEY_SR:
        return ExtendedKeyEvent(kScanUp, kShift);
    case KEY_SF:
        return ExtendedKeyEvent(kScanDown, kShift);
    case KEY_SLEFT:
        return ExtendedKeyEvent(kScanLeft, kShift);
    case KEY_SRIGHT:
        return ExtendedKeyEvent(kScanRight, kShift);
    case KEY_SHOME:
        return ExtendedKeyEvent(kScanHome, kShift);
    case KEY_SEND:
        return ExtendedKeyEvent(kScanEnd, kShift);
    case KEY_SPREVIOUS:
        return ExtendedKeyEvent(kScanPageUp, kShift);
    case KEY_SNEXT:
        return ExtendedKeyEvent(kScanPageDown, kShift);
    case KEY_SIC:
        return ExtendedKeyEvent(kScanInsert, kShift);
    case KEY_SDC:
        return ExtendedKeyEvent(kScanDelete, kShift);
    case KEY_BACKSPACE:
        return CharacterEvent(8);
    case KEY_ENTER:
        return CharacterEvent(13);
    default:
        return InputEvent{};
    }
}

InputEvent WithAlt(InputEvent event) {
    if (event.kind == InputKind::Character) {
        const uint8_t c = event.character;
        const int letter = (c >= 'a' && c <= 'z') ? c - 'a' : (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
        if (letter >= 0) return ExtendedKeyEvent(kLetterScan[letter], event.modifiers | kLeftAlt);
    }
    if (event.kind != InputKind::None) event.modifiers |= kLeftAlt;
    return event;
}

// ---- The terminal ----

namespace {

struct Terminal {
    SCREEN* screen = nullptr;
    bool active = false;
    bool suspended = false;
    bool tooSmall = false;
    bool linuxConsole = false;
    enum { kMono, kEight, kSixteen } colourMode = kMono;
    std::vector<Cell> shown;
    bool followSize = false; // the console takes the terminal's size
    bool repaintAll = true;
    std::array<bool, 256> pairReady{};
    int shownShape = -1; // 0 underline, 1 block; -1 not yet sent
    // What each CP850 byte is shown as: a character of the terminal's character set, with
    // A_ALTCHARSET for a line or block of the terminal's own line-drawing set.
    std::array<wchar_t, 256> glyph{};
    std::array<attr_t, 256> glyphAttr{};
    std::string language; // of the notices: CAT, SPA, GLG, OCI
    // While a terminal asked to take 80 x 25 may still do so: until when.
    std::optional<std::chrono::steady_clock::time_point> resizeDeadline;
    TerminalRefusal refusal = TerminalRefusal::None;
    std::string type; // TERM
    bool utf8 = true; // the character set of the terminal's text
};

Terminal term;

constexpr int kEscapeDelayMs = 100;

// The codeset name of the C locale and its aliases: plain ASCII.
bool IsPlainAscii(const char* codeset) {
    return std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0 ||
           std::strcmp(codeset, "US-ASCII") == 0;
}

// The terminal's own line-drawing character for a line, corner, shade or arrow; 0 for other
// characters. Double lines become single ones: the line-drawing set has no double lines.
chtype LineDrawing(char32_t c) {
    switch (c) {
    case 0x2500:
    case 0x2550:
        return ACS_HLINE;
    case 0x2502:
    case 0x2551:
        return ACS_VLINE;
    case 0x250C:
    case 0x2554:
        return ACS_ULCORNER;
    case 0x2510:
    case 0x2557:
        return ACS_URCORNER;
    case 0x2514:
    case 0x255A:
        return ACS_LLCORNER;
    case 0x2518:
    case 0x255D:
        return ACS_LRCORNER;
    case 0x251C:
    case 0x2560:
        return ACS_LTEE;
    case 0x2524:
    case 0x2563:
        return ACS_RTEE;
    case 0x252C:
    case 0x2566:
        return ACS_TTEE;
    case 0x2534:
    case 0x2569:
        return ACS_BTEE;
    case 0x253C:
    case 0x256C:
        return ACS_PLUS;
    case 0x2591:
    case 0x2592:
    case 0x2593:
        return ACS_CKBOARD;
    case 0x2588:
    case 0x2584:
    case 0x2580:
    case 0x25A0:
        return ACS_BLOCK;
    case 0x25BA:
    case 0x2192:
        return ACS_RARROW;
    case 0x25C4:
    case 0x2190:
        return ACS_LARROW;
    case 0x25B2:
    case 0x2191:
        return ACS_UARROW;
    case 0x25BC:
    case 0x2193:
        return ACS_DARROW;
    default:
        return 0;
    }
}

// A readable ASCII stand-in for a character the terminal's character set lacks.
char Substitute(char32_t c) {
    static constexpr struct {
        char32_t from;
        char to;
    } kTable[] = {
        {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C4, 'A'},  {0x00C5, 'A'},
        {0x00C6, 'A'}, {0x00C7, 'C'}, {0x00C8, 'E'}, {0x00C9, 'E'}, {0x00CA, 'E'},  {0x00CB, 'E'},
        {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D0, 'D'},  {0x00D1, 'N'},
        {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D6, 'O'},  {0x00D8, 'O'},
        {0x00D9, 'U'}, {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DC, 'U'}, {0x00DD, 'Y'},  {0x00DE, 'P'},
        {0x00DF, 's'}, {0x00E0, 'a'}, {0x00E1, 'a'}, {0x00E2, 'a'}, {0x00E3, 'a'},  {0x00E4, 'a'},
        {0x00E5, 'a'}, {0x00E6, 'a'}, {0x00E7, 'c'}, {0x00E8, 'e'}, {0x00E9, 'e'},  {0x00EA, 'e'},
        {0x00EB, 'e'}, {0x00EC, 'i'}, {0x00ED, 'i'}, {0x00EE, 'i'}, {0x00EF, 'i'},  {0x00F0, 'd'},
        {0x00F1, 'n'}, {0x00F2, 'o'}, {0x00F3, 'o'}, {0x00F4, 'o'}, {0x00F5, 'o'},  {0x00F6, 'o'},
        {0x00F8, 'o'}, {0x00F9, 'u'}, {0x00FA, 'u'}, {0x00FB, 'u'}, {0x00FC, 'u'},  {0x00FD, 'y'},
        {0x00FE, 'p'}, {0x00FF, 'y'}, {0x0192, 'f'}, {0x20AC, 'E'}, {0x00A2, 'c'},  {0x00A3, 'L'},
        {0x00A5, 'Y'}, {0x00A4, '*'}, {0x00A6, '|'}, {0x00A7, 'S'}, {0x00A8, '"'},  {0x00A9, 'C'},
        {0x00AA, 'a'}, {0x00AB, '<'}, {0x00AC, '-'}, {0x00AD, '-'}, {0x00AE, 'R'},  {0x00AF, '-'},
        {0x00B0, 'o'}, {0x00B1, '+'}, {0x00B2, '2'}, {0x00B3, '3'}, {0x00B4, '\''}, {0x00B5, 'u'},
        {0x00B6, 'P'}, {0x00B7, '.'}, {0x00B8, ','}, {0x00B9, '1'}, {0x00BA, 'o'},  {0x00BB, '>'},
        {0x00BC, '?'}, {0x00BD, '?'}, {0x00BE, '?'}, {0x00BF, '?'}, {0x00A1, '!'},  {0x00D7, 'x'},
        {0x00F7, '/'}, {0x2017, '_'}, {0x2022, '*'}, {0x25D8, '*'}, {0x25CB, 'o'},  {0x25D9, 'o'},
        {0x263A, ':'}, {0x263B, ':'}, {0x2195, '|'}, {0x2194, '-'}, {0x203C, '!'},  {0x25AC, '-'},
        {0x21A8, '|'}, {0x221F, 'L'}, {0x2302, '^'}, {0x00A0, ' '},
    };
    for (const auto& t : kTable)
        if (t.from == c) return t.to;
    return '?';
}

// What each CP850 byte is shown as. UTF-8 terminals show every character as such. Others
// show what their character set has; lines, corners, shades and arrows come from the
// terminal's line-drawing set, and the rest gets an ASCII stand-in, always one column wide.
void MakeGlyphTable() {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = Cp850Glyph(static_cast<uint8_t>(b));
        term.glyph[b] = static_cast<wchar_t>(c);
        term.glyphAttr[b] = A_NORMAL;
        if (term.utf8 || c < 0x80) continue;
        if (const chtype line = LineDrawing(c)) {
            term.glyph[b] = static_cast<wchar_t>(line & A_CHARTEXT);
            term.glyphAttr[b] = line & A_ATTRIBUTES; // A_ALTCHARSET, unless the type has none
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        if (std::wcrtomb(bytes, static_cast<wchar_t>(c), &state) == static_cast<size_t>(-1) ||
            ::wcwidth(static_cast<wchar_t>(c)) != 1)
            term.glyph[b] = static_cast<wchar_t>(Substitute(c));
    }
}

// Console colour numbers order blue and red the other way round from curses.
short CursesColour(int console) {
    return static_cast<short>((console & 0xA) | ((console & 1) << 2) | ((console & 4) >> 2));
}

// The curses pair and attributes that show a console attribute.
void PairFor(uint8_t attribute, short& pair, attr_t& attrs) {
    const int fg = attribute & 0x0F, bg = attribute >> 4;
    attrs = A_NORMAL;
    pair = 0;
    switch (term.colourMode) {
    case Terminal::kSixteen:
        pair = static_cast<short>(attribute + 1);
        if (!term.pairReady[attribute]) {
            init_pair(pair, CursesColour(fg), CursesColour(bg));
            term.pairReady[attribute] = true;
        }
        return;
    case Terminal::kEight: {
        // Bright foregrounds are shown bold; there is no bright background.
        const short f = CursesColour(fg) & 7, b = CursesColour(bg) & 7;
        if (fg >= 8) attrs |= A_BOLD;
        int p = b * 8 + f;
        if (p == 7) return; // pair 0 is white on black
        if (p == 0) p = 7;
        pair = static_cast<short>(p);
        if (!term.pairReady[p]) {
            init_pair(pair, f, b);
            term.pairReady[p] = true;
        }
        return;
    }
    case Terminal::kMono:
        if (bg == 7 || bg >= 8) attrs |= A_REVERSE;
        if (fg >= 8) attrs |= A_BOLD;
        return;
    }
}

void WriteRaw(const std::string& bytes) {
    std::fflush(stdout);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// Writes CP850 text from (row, column), 0-based, cell by cell as Flush shows cells.
void DrawText(int row, int column, std::string_view cp850, attr_t attrs, short pair) {
    for (char c : cp850) {
        if (column >= COLS) break;
        const auto byte = static_cast<uint8_t>(c);
        wchar_t wc[2] = {term.glyph[byte], L'\0'};
        cchar_t cc;
        setcchar(&cc, wc, attrs | term.glyphAttr[byte], pair, nullptr);
        mvadd_wch(row, column++, &cc); // the bottom-right cell reports ERR but is drawn
    }
}

// One row per text: Catalan, Spanish, Galician, Occitan (code page 850 bytes).
using Texts = std::array<const char*, 4>;

size_t LanguageIndex(std::string_view language) {
    if (language == "SPA") return 1;
    if (language == "GLG") return 2;
    if (language == "OCI") return 3;
    return 0;
}

void ShowTooSmallNotice() {
    static const Texts kNeed = {"El terminal ha de tenir almenys 80 columnes i 25 files.",
                                "El terminal debe tener al menos 80 columnas y 25 filas.",
                                "O terminal debe ter polo menos 80 columnas e 25 filas.",
                                "Eth terminau a d'auer au mens 80 colomnes e 25 linhes."};
    static const Texts kNow = {"Ara en t\x82 ", "Ahora tiene ", "Agora ten ", "Ara n'a "};
    static const Texts kEnlarge = {
        "Engrandiu la finestra: estireu-ne una vora, maximitzeu-la o redu\x8bu la lletra.",
        "Agrande la ventana: arrastre uno de sus bordes, maxim\xa1"
        "cela o reduzca la letra.",
        "Agrande a xanela: arrastre un dos seus bordos, maxim\xa1"
        "cea ou reduza a letra.",
        "Agrandissetz era fen\x8astra: tiratz un b\x95rd, maximizatz-la o demesitz era letra."};
    static const Texts kStatusLine = {
        "Dins de tmux o screen, amagueu-ne tamb\x82 la l\xa1nia d'estat.",
        "Dentro de tmux o screen, oculte tambi\x82n su l\xa1nea de estado.",
        "Dentro de tmux ou screen, agoche tam\x82n a s\xa3"
        "a li\xa4"
        "a de estado.",
        "Laguens de tmux o screen, amagatz tanben era sua linha d'estat."};
    const size_t l = LanguageIndex(term.language);
    erase();
    const std::string lines[] = {
        kNeed[l], std::string(kNow[l]) + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
        "", kEnlarge[l], kStatusLine[l]};
    for (int i = 0; i < 5; ++i)
        DrawText(i, 0, lines[i], A_NORMAL, 0);
    curs_set(0);
    refresh();
}

void Flush() {
    if (!term.active || term.suspended) return;
    if (term.tooSmall) return;
    const Cell* cells = ConsoleCells();
    const int rows = ConsoleRows(), columns = ConsoleColumns();
    if (term.shown.size() != static_cast<size_t>(rows * columns)) {
        term.shown.assign(static_cast<size_t>(rows * columns), Cell{});
        term.repaintAll = true;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = cells[r * columns + c];
            Cell& shown = term.shown[static_cast<size_t>(r * columns + c)];
            if (!term.repaintAll && shown.character == cell.character &&
                shown.attribute == cell.attribute)
                continue;
            short pair;
            attr_t attrs;
            PairFor(cell.attribute, pair, attrs);
            DrawText(r, c, std::string_view(reinterpret_cast<const char*>(&cell.character), 1),
                     attrs, pair);
            shown = cell;
        }
    }
    term.repaintAll = false;
    move(CursorRow() - 1, CursorColumn() - 1);
    curs_set(CursorVisible() ? 1 : 0);
    refresh();
    const int shape = CursorSize() >= 75 ? 1 : 0;
    if (CursorVisible() && shape != term.shownShape) {
        if (term.linuxConsole)
            WriteRaw(shape ? "\033[?6c" : "\033[?2c");
        else
            WriteRaw(shape ? "\033[2 q" : "\033[4 q");
        term.shownShape = shape;
    }
}

// Keys pressed while the terminal is too small: the operator cannot see what they would do,
// so they wait until the screen is big enough again. Mouse presses point at a screen that is
// not shown and are dropped. At most kHeldKeys keys wait; later ones are dropped.
constexpr size_t kHeldKeys = 64;
std::vector<InputEvent> heldKeys;

void Deliver(const InputEvent& event) {
    if (!term.tooSmall) {
        InjectInput(event);
    } else if (event.kind != InputKind::Mouse && heldKeys.size() < kHeldKeys) {
        heldKeys.push_back(event);
    }
}

// How long a terminal asked to take 80 x 25 has to do so before the notice is shown.
constexpr std::chrono::milliseconds kResizeWait{500};

// Shows the grid when the terminal is large enough, else the notice. At the start a terminal
// that is too small is first asked to resize itself (the window-size control sequence that
// xterm-compatible terminals honour); the notice waits a little for the answer, which
// arrives as a resize. Input goes on being read meanwhile.
void CheckSize(bool atStart = false) {
    const bool small = LINES < kConsoleRows || COLS < kConsoleColumns;
    if (small) {
        term.tooSmall = true;
        if (atStart) {
            WriteRaw("\033[8;" + std::to_string(std::max<int>(LINES, kConsoleRows)) + ";" +
                     std::to_string(std::max<int>(COLS, kConsoleColumns)) + "t");
            term.resizeDeadline = std::chrono::steady_clock::now() + kResizeWait;
            erase();
            refresh();
            return;
        }
        if (term.resizeDeadline && std::chrono::steady_clock::now() < *term.resizeDeadline) return;
        term.resizeDeadline.reset();
        ShowTooSmallNotice();
        return;
    }
    term.tooSmall = false;
    term.resizeDeadline.reset();
    if (term.followSize)
        ResizeConsole(static_cast<int16_t>(std::min(LINES, int{kMaximumConsoleRows})),
                      static_cast<int16_t>(std::min(COLS, int{kMaximumConsoleColumns})));
    clearok(curscr, TRUE);
    erase();
    term.repaintAll = true;
    Flush();
    for (const InputEvent& event : heldKeys)
        InjectInput(event);
    heldKeys.clear();
}

void QueueMouse() {
    std::vector<MEVENT> events;
    MEVENT m;
    while (getmouse(&m) == OK)
        events.push_back(m);
    // ncurses hands out a burst of reports newest first.
    std::reverse(events.begin(), events.end());
    for (const MEVENT& e : events) {
        uint8_t buttons = 0;
        if (e.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED))
            buttons |= kLeftButton;
        if (e.bstate & (BUTTON3_PRESSED | BUTTON3_CLICKED | BUTTON3_DOUBLE_CLICKED))
            buttons |= kRightButton;
        if (e.bstate & (BUTTON2_PRESSED | BUTTON2_CLICKED | BUTTON2_DOUBLE_CLICKED))
            buttons |= kMiddleButton;
        if (!buttons) continue; // releases and the wheel
        uint16_t mods = 0;
        if (e.bstate & BUTTON_SHIFT) mods |= kShift;
        if (e.bstate & BUTTON_CTRL) mods |= kLeftCtrl;
        if (e.bstate & BUTTON_ALT) mods |= kLeftAlt;
        Deliver(MousePressEvent(buttons, static_cast<int16_t>(e.y + 1),
                                static_cast<int16_t>(e.x + 1), mods));
    }
}

// Handles a key code that is not a key; true when it was one of those.
bool HandleSpecial(int code) {
    if (code == KEY_RESIZE) {
        CheckSize();
        return true;
    }
    if (code == KEY_MOUSE) {
        QueueMouse();
        return true;
    }
    return false;
}

// After ESC and the introducer of a control sequence ('[' or 'O') that no key of the terminal
// matched: reads the rest of the sequence, up to its final character, and drops it, so an
// unknown key types nothing. False when nothing follows the introducer: then the two were Alt
// with the '[' or 'O' key. Anything that cannot belong to the sequence is handed back.
bool SkipUnknownSequence(wint_t introducer) {
    bool any = false;
    for (;;) {
        wint_t c;
        const int r = wget_wch(stdscr, &c);
        if (r == ERR) return any;
        if (r == KEY_CODE_YES) {
            ungetch(static_cast<int>(c));
            return any;
        }
        any = true;
        // Parameters (digits, ';', '?' ...) and intermediates; '$' ends rxvt's Shift forms.
        if (c >= 0x20 && c <= 0x3F && c != '$') continue;
        if (c >= 0x40 && c <= 0x7E) return true;
        if (c == '$' && introducer == '[') return true;
        unget_wch(c); // a control character or a letter of another alphabet: not ours
        return true;
    }
}

void ReadInput(int waitMs) {
    if (!term.active || term.suspended) return;
    if (term.resizeDeadline && std::chrono::steady_clock::now() >= *term.resizeDeadline)
        CheckSize(); // the terminal did not take the size it was asked for
    if (waitMs > 0) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&pfd, 1, waitMs) <= 0) return;
    }
    for (;;) {
        wint_t wc;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR) break;
        const bool isKey = r == KEY_CODE_YES;
        if (isKey && HandleSpecial(static_cast<int>(wc))) continue;
        if (!isKey && wc == 27) {
            // ncurses has waited its escape delay already: a key in the same burst is that key
            // with Alt; nothing means a lone Esc.
            wint_t next;
            int r2 = wget_wch(stdscr, &next);
            if (r2 == ERR) {
                Deliver(CharacterEvent(27));
                break;
            }
            const bool nextIsKey = r2 == KEY_CODE_YES;
            if (!nextIsKey && next == 27) {
                // Two Esc presses in one burst: the first is Esc, the second starts afresh.
                Deliver(CharacterEvent(27));
                unget_wch(27);
                continue;
            }
            if (nextIsKey && (next == KEY_RESIZE || next == KEY_MOUSE)) {
                Deliver(CharacterEvent(27));
                HandleSpecial(static_cast<int>(next));
                continue;
            }
            if (!nextIsKey && (next == '[' || next == 'O') && SkipUnknownSequence(next)) continue;
            const InputEvent e = WithAlt(DecodeTerminalKey(nextIsKey, next));
            if (e.kind != InputKind::None) Deliver(e);
            continue;
        }
        const InputEvent e = DecodeTerminalKey(isKey, wc);
        if (e.kind != InputKind::None) Deliver(e);
    }
}

void SoundBeep() {
    if (term.active && !term.suspended) beep();
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view data) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t v =
            (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint8_t(data[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

void OfferClipboard(std::string_view utf8) {
    if (!term.active || term.suspended) return;
    Flush();
    WriteRaw("\033]52;c;" + Base64(utf8) + "\a");
}

const ConsoleBackend kBackend{Flush, ReadInput, SoundBeep, OfferClipboard};

// Escape sequences decoded by the backend itself, whatever the terminal type says.
void DefineOwnKeys() {
    auto def = [](const std::string& seq, int key, int m) {
        define_key(seq.c_str(), kOwnKeyBase + key * 16 + m);
    };
    const std::string esc = "\033";
    const char* ss3Fn = "PQRS";
    for (int i = 0; i < 4; ++i) {
        def(esc + "O" + ss3Fn[i], kOwnF1 + i, 1);
        for (int m = 2; m <= 8; ++m)
            def(esc + "[1;" + std::to_string(m) + ss3Fn[i], kOwnF1 + i, m);
    }
    for (int i = 0; i < 5; ++i)
        def(esc + "[[" + char('A' + i), kOwnF1 + i, 1);     // Linux console
    const int tildeFn[] = {15, 17, 18, 19, 20, 21, 23, 24}; // F5..F12
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(tildeFn[i]);
        def(esc + "[" + n + "~", kOwnF1 + 4 + i, 1);
        for (int m = 2; m <= 8; ++m)
            def(esc + "[" + n + ";" + std::to_string(m) + "~", kOwnF1 + 4 + i, m);
    }
    const struct {
        char final;
        int key;
    } arrows[] = {{'A', kOwnUp},   {'B', kOwnDown}, {'C', kOwnRight},
                  {'D', kOwnLeft}, {'H', kOwnHome}, {'F', kOwnEnd}};
    for (const auto& a : arrows) {
        def(esc + "[" + a.final, a.key, 1);
        def(esc + "O" + a.final, a.key, 1);
        for (int m = 2; m <= 8; ++m)
            def(esc + "[1;" + std::to_string(m) + a.final, a.key, m);
    }
    const struct {
        int n;
        int key;
    } tildes[] = {{1, kOwnHome},   {7, kOwnHome},   {4, kOwnEnd},    {8, kOwnEnd},
                  {2, kOwnInsert}, {3, kOwnDelete}, {5, kOwnPageUp}, {6, kOwnPageDown}};
    for (const auto& t : tildes) {
        const std::string n = std::to_string(t.n);
        def(esc + "[" + n + "~", t.key, 1);
        for (int m = 2; m <= 8; ++m)
            def(esc + "[" + n + ";" + std::to_string(m) + "~", t.key, m);
    }
    // The keypad's centre key without NumLock. (ESC O u is the application keypad's 5, below.)
    for (const char* seq : {"[E", "OE", "[G"})
        def(esc + seq, kOwnKeypadCentre, 1);
    for (int d = 0; d < 10; ++d)
        def(esc + "O" + char('p' + d), kOwnKeypad0 + d, 1);
    def(esc + "On", kOwnKeypadPoint, 1);
    def(esc + "Ok", kOwnKeypadPlus, 1);
    def(esc + "Om", kOwnKeypadMinus, 1);
    def(esc + "Oj", kOwnKeypadTimes, 1);
    def(esc + "Oo", kOwnKeypadDivide, 1);
    def(esc + "OM", kOwnKeypadEnter, 1);
    def(esc + "[Z", kOwnBackTab, 1);

    // The rxvt family (rxvt, rxvt-unicode, Eterm) writes the modifier as the last character:
    // ~ none, $ Shift, ^ Ctrl, @ Ctrl+Shift; it sends Shift with the arrows as ESC [ a..d and
    // Ctrl with them as ESC O a..d.
    const struct {
        char suffix;
        int m;
    } rxvtMods[] = {{'$', 2}, {'^', 5}, {'@', 6}};
    for (const auto& t : tildes)
        for (const auto& r : rxvtMods)
            def(esc + "[" + std::to_string(t.n) + r.suffix, t.key, r.m);
    const int rxvtFn[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24}; // F1..F12
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(rxvtFn[i]);
        def(esc + "[" + n + "~", kOwnF1 + i, 1);
        for (const auto& r : rxvtMods)
            def(esc + "[" + n + r.suffix, kOwnF1 + i, r.m);
    }
    // Shift+F3..F10 arrive as the keys F13..F20 of the DEC keyboard (rxvt, the Linux console,
    // PuTTY, vt220); with Ctrl as well, rxvt ends them with ^. (Shift+F1 and Shift+F2 send what
    // F11 and F12 send there: they cannot be told apart.)
    const int decF13[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(decF13[i]);
        def(esc + "[" + n + "~", kOwnF1 + 2 + i, 2);
        def(esc + "[" + n + "^", kOwnF1 + 2 + i, 6);
    }
    const char* rxvtArrows = "abcd";
    const int arrowKeys[] = {kOwnUp, kOwnDown, kOwnRight, kOwnLeft};
    for (int i = 0; i < 4; ++i) {
        def(esc + "[" + rxvtArrows[i], arrowKeys[i], 2);
        def(esc + "O" + rxvtArrows[i], arrowKeys[i], 5);
    }
}

// The terminal type's own key sequences, where its entry has them: they take precedence over
// the forms above. The unmodified keys by their standard capabilities, the modified editing
// and cursor keys by the extended ones, whose number is the modifier parameter (kHOM5 is
// Ctrl+Home); Shift alone has the standard names (kHOM) or none at all (kUP, kDN).
void DefineEntryKeys() {
    auto def = [](const char* cap, int key, int m) {
        const char* seq = tigetstr(cap);
        // Only escape sequences: some types name single control characters as keys (Backspace
        // as cursor left), which would hide those characters.
        if (seq == nullptr || seq == reinterpret_cast<char*>(-1) || seq[0] != '\033' ||
            seq[1] == '\0')
            return;
        define_key(seq, kOwnKeyBase + key * 16 + m);
    };
    for (int n = 1; n <= 12; ++n)
        def(("kf" + std::to_string(n)).c_str(), kOwnF1 + n - 1, 1);
    const struct {
        const char* plain; // standard capability of the key alone
        const char* base;  // base name of the modified forms
        int key;
    } keys[] = {{"kcuu1", "kUP", kOwnUp},     {"kcud1", "kDN", kOwnDown},
                {"kcuf1", "kRIT", kOwnRight}, {"kcub1", "kLFT", kOwnLeft},
                {"khome", "kHOM", kOwnHome},  {"kend", "kEND", kOwnEnd},
                {"kich1", "kIC", kOwnInsert}, {"kdch1", "kDC", kOwnDelete},
                {"kpp", "kPRV", kOwnPageUp},  {"knp", "kNXT", kOwnPageDown}};
    for (const auto& k : keys) {
        def(k.plain, k.key, 1);
        def(k.base, k.key, 2);
        for (int m = 3; m <= 8; ++m)
            def((std::string(k.base) + std::to_string(m)).c_str(), k.key, m);
    }
    def("kcbt", kOwnBackTab, 1);
    def("kb2", kOwnKeypadCentre, 1);
}

void RestoreCursorShape() {
    if (term.shownShape >= 0) WriteRaw(term.linuxConsole ? "\033[?0c" : "\033[0 q");
    term.shownShape = -1;
}

// The signals that end the process: asked to end, or a fatal fault (an uncaught exception
// aborts). Each gives the terminal back first.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void OnSignal(int sig) {
    if (term.active) {
        RestoreCursorShape();
        endwin();
        term.active = false;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void EndAtExit() {
    EndTerminal();
}

} // namespace

bool StartTerminal(std::string_view language) {
    if (term.active) return true;
    term.language = std::string(language);
    term.refusal = TerminalRefusal::None;
    std::setlocale(LC_ALL, "");
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        term.refusal = TerminalRefusal::NotATerminal;
        return false;
    }
    const char* type = std::getenv("TERM");
    term.type = type ? type : "";
    // The type is checked before anything is written: an unknown type, or one that cannot
    // place the cursor, gets a message from the caller, and the terminal is left untouched.
    if (term.type.empty()) {
        term.refusal = TerminalRefusal::TypeNotSet;
        return false;
    }
    switch (CheckTerminalType(term.type.c_str(), STDOUT_FILENO)) {
    case TerminalTypeFit::Unknown:
        term.refusal = TerminalRefusal::UnknownType;
        return false;
    case TerminalTypeFit::CannotPlaceCursor:
        term.refusal = TerminalRefusal::CannotPlaceCursor;
        return false;
    case TerminalTypeFit::Usable:
        break;
    }
    // Text goes out in the character set of the user's locale. Without one (the C locale)
    // it goes out in UTF-8, which most terminals use.
    term.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!term.utf8 && IsPlainAscii(nl_langinfo(CODESET))) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        term.utf8 = true;
    }
    // Long enough for the rest of a key's sequence to arrive over a slow remote link, short
    // enough for a lone Esc to feel immediate.
    if (!std::getenv("ESCDELAY")) set_escdelay(kEscapeDelayMs);
    term.screen = newterm(nullptr, stdout, stdin); // unlike initscr, a failure returns
    if (!term.screen) {
        term.refusal = TerminalRefusal::UnknownType;
        return false;
    }
    term.linuxConsole = term.type.compare(0, 5, "linux") == 0;
    MakeGlyphTable();
    raw(); // Ctrl+C, Ctrl+V, Ctrl+S ... arrive as keys
    noecho();
    nonl(); // Enter arrives as 13
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        if (COLORS >= 16 && COLOR_PAIRS > 256)
            term.colourMode = Terminal::kSixteen;
        else if (COLORS >= 8 && COLOR_PAIRS >= 64)
            term.colourMode = Terminal::kEight;
    }
    // Releases are asked for too: without them ncurses blocks after a release report.
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED |
                  BUTTON3_PRESSED | BUTTON3_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED,
              nullptr);
    mouseinterval(0);
    SetMouseButtonCount(has_mouse() ? 3 : 0); // the terminal cannot tell how many: 3
    DefineOwnKeys();
    DefineEntryKeys();
    term.active = true;
    term.suspended = false;
    term.pairReady.fill(false);
    term.shownShape = -1;
    term.repaintAll = true;

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals)
        sigaction(sig, &sa, nullptr);
    static bool registered = false;
    if (!registered) {
        std::atexit(EndAtExit);
        registered = true;
    }
    SetConsoleBackend(&kBackend);
    clear();
    CheckSize(true);
    return true;
}

std::string TerminalRefusalText(TerminalRefusal why, std::string_view type,
                                std::string_view language) {
    static const Texts kUnknownBefore = {"El sistema no coneix el tipus de terminal \xae",
                                         "El sistema no conoce el tipo de terminal \xae",
                                         "O sistema non co\xa4"
                                         "ece o tipo de terminal \xae",
                                         "Eth sist\x8ama non coneish eth tipe de terminau \xae"};
    static const Texts kUnknownAfter = {
        "\xaf. Instal\xfaleu-ne la descripci\xa2 (el paquet ncurses-term, per exemple) o engegueu "
        "el programa amb TERM=xterm-256color.",
        "\xaf. Instale su descripci\xa2n (el paquete ncurses-term, por ejemplo) o inicie el "
        "programa con TERM=xterm-256color.",
        "\xaf. Instale a s\xa3"
        "a descrici\xa2n (o paquete ncurses-term, por exemplo) ou inicie o programa con "
        "TERM=xterm-256color.",
        "\xaf. Installatz-ne era descripcion (eth paquet ncurses-term, per exemple) o lan\x87"
        "atz eth programa damb TERM=xterm-256color."};
    static const Texts kNotSet = {
        "No s'ha indicat el tipus de terminal (TERM \x82s buida). Engegueu el programa amb "
        "TERM=xterm-256color o amb el tipus del vostre terminal.",
        "No se ha indicado el tipo de terminal (TERM est\xa0 vac\xa1"
        "a). Inicie el programa con TERM=xterm-256color o con el tipo de su terminal.",
        "Non se indicou o tipo de terminal (TERM est\xa0 baleira). Inicie o programa con "
        "TERM=xterm-256color ou co tipo do seu terminal.",
        "Non s'a indicat eth tipe de terminau (TERM ei voeida). Lan\x87"
        "atz eth programa damb TERM=xterm-256color o damb eth tipe deth v\x95ste terminau."};
    static const Texts kCursorBefore = {"El terminal \xae", "El terminal \xae", "O terminal \xae",
                                        "Eth terminau \xae"};
    static const Texts kCursorAfter = {
        "\xaf no pot situar el cursor: el formulari no s'hi pot mostrar. Feu servir un terminal "
        "de pantalla completa (TERM=xterm-256color, per exemple).",
        "\xaf no puede situar el cursor: el formulario no se puede mostrar en \x82l. Use un "
        "terminal de pantalla completa (TERM=xterm-256color, por ejemplo).",
        "\xaf non pode situar o cursor: o formulario non se pode amosar nel. Use un terminal de "
        "pantalla completa (TERM=xterm-256color, por exemplo).",
        "\xaf non p\x95t pla\x87"
        "ar eth cursor: eth formulari non i p\x95t \x8aster mostrat. Utilizatz un terminau de "
        "pantalha compl\x8ata (TERM=xterm-256color, per exemple)."};
    static const Texts kNotATerminal = {
        "L'entrada i la sortida est\x85ndard han de ser un terminal.",
        "La entrada y la salida est\xa0ndar deben ser un terminal.",
        "A entrada e a sa\xa1"
        "da est\xa0ndar deben ser un terminal.",
        "Era entrada e era sortida estandard an d'\x8aster un terminau."};
    const size_t l = LanguageIndex(language);
    // The type comes from the environment: shown as its UTF-8 reads in the code page, without
    // control characters (they would act on the terminal) and cut to a readable length.
    std::string name = Utf8ToCp850(type.substr(0, 64));
    for (char& c : name)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
    switch (why) {
    case TerminalRefusal::None:
        return {};
    case TerminalRefusal::NotATerminal:
        return kNotATerminal[l];
    case TerminalRefusal::TypeNotSet:
        return kNotSet[l];
    case TerminalRefusal::UnknownType:
        return kUnknownBefore[l] + name + kUnknownAfter[l];
    case TerminalRefusal::CannotPlaceCursor:
        return kCursorBefore[l] + name + kCursorAfter[l];
    }
    return {};
}

std::string Cp850ToUserText(std::string_view cp850) {
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || IsPlainAscii(codeset)) return Cp850ToUtf8(cp850);
    std::string out;
    for (char ch : cp850) {
        const char32_t c = Cp850ToUnicode(static_cast<uint8_t>(ch));
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t n = c < 0x80 ? static_cast<size_t>(-1)
                                  : std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (n != static_cast<size_t>(-1))
            out.append(bytes, n);
        else
            out += Substitute(c);
    }
    return out;
}

bool ReportTerminalRefusal(std::string_view program) {
    if (term.refusal == TerminalRefusal::None) return true;
    const std::string text =
        std::string(program) + ": " +
        Cp850ToUserText(TerminalRefusalText(term.refusal, term.type, term.language)) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stderr) == text.size() &&
           std::fflush(stderr) == 0;
}

bool WriteErrorLines(std::string_view program, std::string_view cp850) {
    if (!term.active) std::setlocale(LC_CTYPE, "");
    std::string text;
    size_t start = 0;
    while (start < cp850.size()) {
        size_t end = cp850.find('\n', start);
        if (end == std::string_view::npos) end = cp850.size();
        std::string_view line = cp850.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (!line.empty()) text += std::string(program) + ": " + Cp850ToUserText(line) + "\n";
        start = end + 1;
    }
    return std::fwrite(text.data(), 1, text.size(), stderr) == text.size() &&
           std::fflush(stderr) == 0;
}

void EndTerminal() {
    if (!term.active) return;
    SetConsoleBackend(nullptr);
    SetMouseButtonCount(3);
    if (!term.suspended) {
        RestoreCursorShape();
        curs_set(1);
        endwin();
    }
    delscreen(term.screen);
    term.screen = nullptr;
    term.active = false;
    term.suspended = false;
    for (int sig : kEndingSignals)
        std::signal(sig, SIG_DFL);
}

bool TerminalActive() {
    return term.active;
}

void FollowTerminalSize() {
    if (term.followSize) return;
    term.followSize = true;
    if (term.active && !term.suspended) CheckSize();
}

void SuspendTerminal() {
    if (!term.active || term.suspended) return;
    Flush();
    RestoreCursorShape();
    def_prog_mode();
    endwin();
    term.suspended = true;
}

void ResumeTerminal() {
    if (!term.active || !term.suspended) return;
    term.suspended = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    term.repaintAll = true;
    // The terminal may have been resized meanwhile.
    CheckSize();
}

} // namespace platform
