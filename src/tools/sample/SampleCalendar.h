// Days of the sample history as whole day numbers (days since 30 December 1899, the date part
// of the product's date-time values): weekdays, holidays and the date texts of notes.
#pragma once

#include <string>

namespace vantrel::sample {

// Monday to Friday, except New Year's Day, Independence Day and Christmas Day.
bool IsWorkday(int day);
bool IsFriday(int day);

// "yyyy-mm-dd".
std::string DayText(int day);

// The day after the same date `years` years before `lastDay` (28 February for 29 February), so
// that the history from there to `lastDay` spans exactly that many years.
int FirstDayOfYears(int lastDay, int years);

}  // namespace vantrel::sample
