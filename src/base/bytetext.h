// Helpers over byte texts that every layer uses: blanks trimmed, the number at the start of a
// text.
#pragma once

#include <string_view>

namespace base {

// The text without leading and trailing blanks (spaces only: a tab is an ordinary character).
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimLeadingBlanks(std::string_view s);
std::string_view TrimTrailingBlanks(std::string_view s);

// The number at the start of a text: leading blanks and tabs skipped, an optional sign,
// digits with an optional decimal point (always "."). 0 when the text does not start with a
// number. Digits beyond what a double holds only lose precision.
double LeadingNumber(std::string_view s);

} // namespace base
