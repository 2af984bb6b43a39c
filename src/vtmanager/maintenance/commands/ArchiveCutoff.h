// The cut-off date of the archive dialog: data dated before 1 January of (this year - the years
// to keep) leave the live tables.
#pragma once

#include "platform/DateTime.h"

#include <QString>

namespace vantrel::monitor {

using platform::DateTime;

inline constexpr int kMinYearsToKeep = 1;
inline constexpr int kMaxYearsToKeep = 5;
inline constexpr int kDefaultYearsToKeep = 2;

// 1 January of the year of `now` minus `yearsToKeep`.
DateTime ArchiveCutoffDate(DateTime now, int yearsToKeep);
// `baseText` + " " + the cut-off date in the system's short date format.
QString ArchiveCutoffText(const QString& baseText, DateTime now, int yearsToKeep);

}  // namespace vantrel::monitor
