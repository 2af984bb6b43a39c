/*
 * Works out the archive's cut-off date and the label text that shows it.
 */
#include "ArchiveCutoff.h"

#include "base/DateFormat.h"

namespace vantrel::monitor {

DateTime ArchiveCutoffDate(DateTime now, int yearsToKeep) {
    const int year = platform::DecodeDateTime(now).value_or(platform::CivilDateTime{}).year;
    // Only the year of `now` counts: any day in 2024 with 2 years gives 1 January 2022.
    return platform::EncodeDateTime({year - yearsToKeep, 1, 1}).value_or(0);
}

QString ArchiveCutoffText(const QString& baseText, DateTime now, int yearsToKeep) {
    return baseText + QLatin1Char(' ') +
           FormatDateTime(QStringLiteral("ddddd"), ArchiveCutoffDate(now, yearsToKeep), UserFormatSettings());
}

}  // namespace vantrel::monitor
