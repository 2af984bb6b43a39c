// The "Database Age" and "Database Size" rows of the status panel: how long the database has
// collected data (from its oldest time or log record since 1990) and how many records it holds.
#pragma once

#include "base/DateFormat.h"

#include <QString>

namespace vantrel::monitor {

// Whole days from `start` to `today`'s date, rounded half to even; 1 when start is unknown (0).
int DatabaseAgeDays(DateTime start, DateTime today);

// "1 years, 0 days", "364 days"; from five whole years on with " ( Archive recommended )".
QString DatabaseAgeText(int days);

// "120 Time records, 33 Log records"
QString DatabaseSizeText(qint32 timeRecords, qint32 logRecords);

}  // namespace vantrel::monitor
