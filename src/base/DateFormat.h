// Date-time texts: format records in the manner of the product's locale settings, the format
// strings that use them ("yyyy.mm.dd", "c", ...), and the file-date form that log lines, file
// names and the registry share.
#pragma once

#include "platform/DateTime.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace vantrel {

using platform::DateTime;

// Formats and names used by FormatDateTime. Format strings use these tokens (letter case is
// free): c, d, dd, ddd, dddd, ddddd, dddddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss,
// z, zzz, t, tt, am/pm, a/p, ampm; "/" and ":" stand for the separators; text in quotes is copied.
// m and mm directly after h or hh mean minutes.
struct FormatSettings {
    QString shortDateFormat;
    QString longDateFormat;
    QString shortTimeFormat;
    QString longTimeFormat;
    QChar dateSeparator;
    QChar timeSeparator;
    QString timeAmString;
    QString timePmString;
    QStringList shortMonthNames;  // 12 entries, January first
    QStringList longMonthNames;
    QStringList shortDayNames;    // 7 entries, Sunday first
    QStringList longDayNames;
};

// The formats of a Qt locale translated into format-string tokens.
FormatSettings FormatSettingsFromLocale(const QLocale& locale);

// The user's locale (QLocale::system()).
const FormatSettings& UserFormatSettings();

// The user's locale with dates as "yyyy.mm.dd", times as "hh.nn.ss" and "." as both separators.
FormatSettings MakeFileDateFormat(const QLocale& locale = QLocale::system());

// Empty text when the value cannot be shown (not finite, or outside the years 1 to 9999).
QString FormatDateTime(const QString& format, DateTime value, const FormatSettings& settings);

// `value` as "yyyy.mm.dd hh.nn.ss", or the date alone when the time is exactly midnight.
QString FileDateText(DateTime value, const FormatSettings& fileDateFormat);

// The reverse of FileDateText; 0 for empty or unreadable text.
DateTime ParseFileDate(const QString& text);

// Empty text when the value is 0 or negative, else the value formatted in the user's locale.
QString FormatDateIfSet(const QString& format, DateTime value);

}  // namespace vantrel
