/*
 * Answers weekday, holiday and date questions about whole day numbers. Weekdays come from
 * arithmetic on the number alone, while whatever needs a month or year goes through Civil, which
 * throws std::invalid_argument for a day that cannot be decoded.
 */
#include "SampleCalendar.h"

#include "platform/DateTime.h"

#include <cstdio>
#include <stdexcept>

namespace vantrel::sample {
namespace {

platform::CivilDateTime Civil(int day) {
    const auto civil = platform::DecodeDateTime(day);
    if (!civil) throw std::invalid_argument("Day " + std::to_string(day) + " is outside the calendar.");
    return *civil;
}

// Day 0, 30 December 1899, was a Saturday.
int Weekday(int day) { return ((day % 7) + 7) % 7; }  // 0 Saturday, 1 Sunday, 2 Monday, ...

}  // namespace

bool IsWorkday(int day) {
    if (Weekday(day) < 2) return false;
    const auto c = Civil(day);
    const bool holiday = (c.month == 1 && c.day == 1) || (c.month == 7 && c.day == 4) || (c.month == 12 && c.day == 25);
    return !holiday;
}

bool IsFriday(int day) { return Weekday(day) == 6; }

std::string DayText(int day) {
    const auto c = Civil(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
    return text;
}

// Three years up to 31 December 2023 go back to 31 December 2020, and the added day gives 1
// January 2021. From 29 February 2024 they go back to 28 February 2021 and give 1 March.
int FirstDayOfYears(int lastDay, int years) {
    auto c = Civil(lastDay);
    c.year -= years;
    if (!platform::IsValidDate(c.year, c.month, c.day)) c.day = 28;
    const auto start = platform::EncodeDateTime(c);
    if (!start) throw std::invalid_argument("The history would start before the year 1.");
    return static_cast<int>(*start) + 1;
}

}  // namespace vantrel::sample
