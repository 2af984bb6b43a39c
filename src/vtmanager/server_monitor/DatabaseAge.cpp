/*
 * Turns the database's start date and record counts into the texts of two status rows.
 */
#include "DatabaseAge.h"

#include <cmath>

namespace vantrel::monitor {

int DatabaseAgeDays(DateTime start, DateTime today) {
    if (start <= 0) return 1;
    // nearbyint rounds halves to the even number in the default rounding mode.
    return static_cast<int>(std::nearbyint(platform::DateOf(today) - start));
}

QString DatabaseAgeText(int days) {
    constexpr int kDaysPerYear = 365;
    constexpr int kYearsBeforeArchive = 4;
    QString text;
    // 800 days give 800 / 365 = 2 and a remainder of 70: "2 years, 70 days".
    if (days >= kDaysPerYear) text = QString::number(days / kDaysPerYear) + QStringLiteral(" years, ");
    text += QString::number(days % kDaysPerYear) + QStringLiteral(" days");
    if (days / kDaysPerYear > kYearsBeforeArchive) text += QStringLiteral(" ( Archive recommended )");
    return text;
}

QString DatabaseSizeText(qint32 timeRecords, qint32 logRecords) {
    return QString::number(timeRecords) + QStringLiteral(" Time records, ") + QString::number(logRecords) +
           QStringLiteral(" Log records");
}

}  // namespace vantrel::monitor
