// Date-time values as the product stores them everywhere: a day number with the time of day as
// fraction, counting whole days since 30 December 1899 (0.5 is noon of that day). Arithmetic
// such as "same time tomorrow" is plain addition on this form.
#pragma once

#include <optional>

namespace vantrel::platform {

using DateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMillisecondsPerDay = 86400000.0;

struct CivilDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const CivilDateTime&) const = default;
};

bool IsValidDate(int year, int month, int day);

// Nothing when a field is out of range (month 13, 30 February, minute 60, year 0 or > 9999).
std::optional<DateTime> EncodeDateTime(const CivilDateTime& civil);

// Calendar fields of a value, rounded to the nearest millisecond. Nothing for values outside
// the years 1 to 9999 or not finite.
std::optional<CivilDateTime> DecodeDateTime(DateTime value);

// The date part (midnight) and the time-of-day fraction.
DateTime DateOf(DateTime value);
double TimeOf(DateTime value);

}  // namespace vantrel::platform
