// Packed digits and dates, the shared types of stored and computed dates and keys.
//
// A PackedDate is the eight digits YYYYMMDD packed two to a byte, each byte 128 + value
// (20240315 is 94 98 83 8F hex), so packed dates compare byte by byte in calendar order.
// The zero date (four bytes 0x80) stands for no date.
#pragma once

#include <string>
#include <string_view>

namespace base {

using PackedDigits = std::string;
using PackedDate = std::string;

// The zero date: the packed form of "00000000".
inline const PackedDate kZeroDate("\x80\x80\x80\x80", 4);

// Date order: the unsigned bytes compared from the first, a shorter prefix first.
bool DateBefore(const PackedDate& a, const PackedDate& b);

// Digits packed two to a byte. The text is first right-aligned in its own width with zeros
// on the left, inner blanks become zeros; an odd last digit becomes the tens of the last byte;
// a character that is not a digit counts as 0.
PackedDigits PackDigits(std::string_view digits);

// The digit text of packed bytes, two digits a byte (high bit dropped, last two digits kept).
std::string UnpackDigits(std::string_view packed);

} // namespace base
