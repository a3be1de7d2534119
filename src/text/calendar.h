// Calendar rules and date arithmetic over packed dates.
#pragma once

#include "base/packed.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Packed digits and dates are the shared types of every layer (base/packed.h).
using base::DateBefore;
using base::kZeroDate;
using base::PackDigits;
using base::PackedDate;
using base::PackedDigits;
using base::UnpackDigits;

// x in decimal (at most 15 significant digits), without its sign, zero-padded or cut on the
// left to exactly width characters.
std::string ZeroPadNumber(double x, int16_t width);

// Whether year is a leap year, under the Gregorian rule or the Julian one.
bool IsLeapYear(int64_t year, bool gregorian);

// Days of month m of year y (31/30 by month, February 28 or 29 by the leap rule).
int MonthLength(int64_t m, int64_t y, bool gregorian);

// Whether y, m, d is a date that can be typed: month 1..12, day within the month under the
// Gregorian rule for every year, and not one of the ten days missing in October 1582.
bool IsValidDate(int64_t y, int64_t m, int64_t d);

// The packed date of year, month and day.
PackedDate MakeDate(int64_t y, int64_t m, int64_t d);

// A date taken apart (from the numeric value of its digits).
struct DateParts {
    int64_t year, month, day;
};
DateParts SplitDate(const PackedDate& p);

// Adds n days ("D"), months ("M") or years ("A") to p; the unit letter is case-blind.
// A month-end day is cut to the last day of the resulting month; years past 9999 give
// 9999-12-31. An amount of 0 returns p exactly as given.
PackedDate AddToDate(const PackedDate& p, int32_t n, char unit);

// The distance between two dates, in either order, in days, months (days ignored) or
// completed years; 0 for an unknown unit.
int32_t DateDifference(const PackedDate& p, const PackedDate& q, char unit);

// 1 Monday .. 7 Sunday (Julian calendar before 1582-10-05).
int16_t DayOfWeek(const PackedDate& p);

} // namespace text
