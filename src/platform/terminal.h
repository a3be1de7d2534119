// The terminal backend: shows the console grid on the process's terminal through ncursesw and
// turns the terminal's keys and mouse clicks into console input events. A program starts it
// when it is about to show something; until then (and in tests) the console is headless.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Takes over the terminal: full-screen mode, keys and mouse decoded, the grid mirrored; text
// in the character set of the user's locale. False (the console stays headless, nothing is
// written to the terminal or read from it) when the terminal cannot show the console;
// ReportTerminalRefusal then tells the user why. The language (CAT, SPA, GLG, OCI) is that of the
// notices the backend shows itself. The terminal is given back by EndTerminal, at exit, and when
// the process is ended by SIGTERM, SIGHUP, SIGINT or SIGQUIT or by a fatal fault (an abort, such
// as an uncaught exception, or a crash).
bool StartTerminal(std::string_view language = {});

enum class TerminalRefusal : uint8_t {
    None,
    NotATerminal,      // standard input or output is not a terminal
    TypeNotSet,        // TERM is empty
    UnknownType,       // the system has no description of the terminal type
    CannotPlaceCursor, // the type cannot place the cursor (dumb, hard-copy)
};
// What the operator is told for a refusal (CP850), naming the terminal type and what to do.
std::string TerminalRefusalText(TerminalRefusal why, std::string_view type,
                                std::string_view language);
// A CP850 text in the character set of the user's locale (UTF-8 when the locale has none).
std::string Cp850ToUserText(std::string_view cp850);
// Writes "program: <message of the last refusal>" to standard error in the language given to
// StartTerminal; false when it could not be written.
bool ReportTerminalRefusal(std::string_view program);
// For a program that runs without an operator and shows nothing on the terminal: writes each
// line of a CP850 text to standard error as "program: line", in the character set of the
// user's locale (taken from the environment). False when it could not be written whole.
bool WriteErrorLines(std::string_view program, std::string_view cp850);
// Gives the terminal back as it was (cursor shape, mode, screen); the console is headless again.
void EndTerminal();
bool TerminalActive();

// For a program whose screens are drawn for any size: from now on the console grid takes the
// terminal's size (from 25 x 80 up), at once when the terminal runs and whenever the terminal
// is resized; the program sees the new size in ConsoleRows and ConsoleColumns. Without this
// call the console stays 25 x 80, as the report program's window and help records need.
void FollowTerminalSize();

// Hands the terminal to a child process (normal mode, cursor shown) and takes it back after,
// repainting the whole grid. Nothing happens while the backend does not run.
void SuspendTerminal();
void ResumeTerminal();

// Key decoding, kept apart from the terminal so it can be checked on its own.
// Codes of the escape sequences this backend defines itself, from its own table of xterm and
// rxvt forms and from the terminal type's entry (so that decoding does not depend on the
// numbers ncurses gives the entry's extended keys): kOwnKeyBase + key x 16 + m, where m is the
// xterm modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4) and key numbers the keys below.
inline constexpr int kOwnKeyBase = 0x1000;
enum OwnKey : int {
    kOwnF1 = 1, // F1..F12 are 1..12
    kOwnUp = 13,
    kOwnDown,
    kOwnRight,
    kOwnLeft,
    kOwnHome,
    kOwnEnd,
    kOwnInsert,
    kOwnDelete,
    kOwnPageUp,
    kOwnPageDown,
    kOwnKeypadCentre,
    kOwnBackTab,
    kOwnKeypad0, // keypad digits '0'..'9' are 25..34
    kOwnKeypadPoint = 35,
    kOwnKeypadPlus,
    kOwnKeypadMinus,
    kOwnKeypadTimes,
    kOwnKeypadDivide,
    kOwnKeypadEnter,
};

// The event for one result of wget_wch: a character (isKeyCode false; a Unicode code point)
// or a key code (ncurses KEY_* or one of the codes above). Kind None for what stands for no
// key (Ctrl+Space, characters the code page lacks, keys the system does not know).
InputEvent DecodeTerminalKey(bool isKeyCode, uint32_t value);
// The event of a key that came after a lone Esc in the same burst: the same key with Alt.
// Alt with a letter gives the letter key's scan code, as a key without character.
InputEvent WithAlt(InputEvent event);

} // namespace platform
