#include "platform/terminaltype.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform {

namespace {

bool Has(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

} // namespace

TerminalTypeFit CheckTerminalType(const char* type, int fd) {
    int error = 0;
    // With an error pointer, setupterm reports instead of printing and exiting. It refuses a
    // hard-copy type with error 1 (the entry was found), an unknown or generic one with 0.
    if (setupterm(type, fd, &error) != OK)
        return error == 1 ? TerminalTypeFit::CannotPlaceCursor : TerminalTypeFit::Unknown;
    // A full-screen form needs absolute cursor placement: cursor_address, or a row and a
    // column address. Hard-copy and generic types have neither in practice.
    const bool place = Has(cursor_address) || (Has(row_address) && Has(column_address));
    const bool fit = place && !hard_copy && !generic_type;
    del_curterm(cur_term);
    return fit ? TerminalTypeFit::Usable : TerminalTypeFit::CannotPlaceCursor;
}

} // namespace platform
