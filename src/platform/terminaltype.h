// What the terminfo database says of a terminal type, asked before anything is written to the
// terminal. Kept apart from the terminal backend because the terminfo header names every
// capability as a macro (lines, columns ...).
#pragma once

namespace platform {

enum class TerminalTypeFit {
    Usable,
    Unknown,           // no entry for the type (or no database at all)
    CannotPlaceCursor, // an entry, but the cursor cannot be placed: no full-screen form
};

// The fit of a terminal type for the full-screen console (for the terminal on fd).
TerminalTypeFit CheckTerminalType(const char* type, int fd);

} // namespace platform
