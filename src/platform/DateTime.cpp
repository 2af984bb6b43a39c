/*
 * Converts between civil dates and a day count held in a double, whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day. Both directions go through integer day numbers
 * relative to 1970, shifted by kEpochOffset. Input that fails the checks gives nullopt.
 */
#include "DateTime.h"

#include <cmath>
#include <cstdint>

namespace vantrel::platform {
namespace {

// Days between 1970-01-01 and the civil date (proleptic Gregorian), after H. Hinnant.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1899-12-30 the era is 4 and the day of era 109511, so 584388 + 109511 - 719468 gives
    // -25569.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days so that dividing by 365 cannot overshoot: the last day of an era,
    // 146096, gives 145999 / 365 = 399, not 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
}

// Must stay above the two limits, which are initialised from it in this order.
const std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

// Day numbers of 0001-01-01 and 9999-12-31.
const double kFirstDay = static_cast<double>(DaysFromCivil(1, 1, 1) - kEpochOffset);
const double kLastDay = static_cast<double>(DaysFromCivil(9999, 12, 31) - kEpochOffset);

}  // namespace

bool IsValidDate(int year, int month, int day) {
    // The month is checked before it indexes the table below.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::optional<DateTime> EncodeDateTime(const CivilDateTime& c) {
    if (!IsValidDate(c.year, c.month, c.day)) return std::nullopt;
    if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 ||
        c.millisecond < 0 || c.millisecond > 999)
        return std::nullopt;
    const auto days = DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) - kEpochOffset;
    const double milliseconds = ((c.hour * 60.0 + c.minute) * 60.0 + c.second) * 1000.0 + c.millisecond;
    // Before the epoch the fraction still counts forward from midnight, as the stored form does.
    const double time = milliseconds / kMillisecondsPerDay;
    // Day -1 at 06:00 is therefore stored as -1.25, not -0.75.
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

std::optional<CivilDateTime> DecodeDateTime(DateTime value) {
    if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay + 1.0) return std::nullopt;
    const double whole = std::trunc(value);
    // The sign is dropped to match: -1.25 gives 0.25, or 21600000 ms, which is 06:00.
    auto milliseconds = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMillisecondsPerDay));
    auto days = static_cast<std::int64_t>(whole);
    if (milliseconds >= 86400000) {  // rounding reached the next midnight
        milliseconds -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    CivilDateTime civil;
    CivilFromDays(days + kEpochOffset, civil.year, civil.month, civil.day);
    // Rounding can carry the last instant of 9999-12-31 into year 10000, after the range check has
    // passed.
    if (civil.year > 9999) return std::nullopt;
    civil.millisecond = static_cast<int>(milliseconds % 1000);
    civil.second = static_cast<int>(milliseconds / 1000 % 60);
    civil.minute = static_cast<int>(milliseconds / 60000 % 60);
    civil.hour = static_cast<int>(milliseconds / 3600000);
    return civil;
}

// Truncates toward zero, not down, so -1.25 belongs to day -1.
DateTime DateOf(DateTime value) { return std::trunc(value); }

double TimeOf(DateTime value) { return std::fabs(value - std::trunc(value)); }

}  // namespace vantrel::platform
