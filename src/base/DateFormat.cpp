/*
 * Writes dates and times as text from a format string of letter tokens, and reads the file date
 * form back. FormatDateTime decodes the value and lets a Formatter walk the format, where some
 * tokens expand to further formats held in FormatSettings. Those settings come from a Qt locale,
 * whose patterns are first translated because Qt uses other letters for months and minutes.
 * MakeFileDateFormat replaces the date and time parts with fixed dotted forms, which ParseFileDate
 * can read. A value that cannot be decoded gives an empty text, and a text that cannot be read
 * gives 0.
 */
#include "DateFormat.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace vantrel {
namespace {

using platform::CivilDateTime;

// Pads but does not cut: 7 gives "07", 123 stays "123". The year is therefore reduced to its last
// two digits by the caller.
QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// `letter` must be in lower case, since the text is lowered before the comparison; "Mm" is a run
// of two.
int RunLength(const QString& text, qsizetype start, QChar letter) {
    qsizetype end = start;
    while (end < text.size() && text[end].toLower() == letter) ++end;
    return static_cast<int>(end - start);
}

bool StartsWithNoCase(const QString& text, qsizetype at, QLatin1StringView token) {
    return text.mid(at, token.size()).compare(token, Qt::CaseInsensitive) == 0;
}

// Looks at the whole format because the marker normally follows the hour, which has to be written
// before the marker is reached.
bool UsesTwelveHourClock(const QString& format) {
    return format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
           format.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
           format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
}

// Sunday = 0 ... Saturday = 6; day 0 (30 December 1899) was a Saturday.
int DayOfWeek(const CivilDateTime& civil) {
    // The time is left out so that the value is a whole day number. The second remainder keeps
    // days before day 0 in range: day -1 gives 5, a Friday. 5 March 2024 is day 45356, and 45362 %
    // 7 = 2, a Tuesday.
    const auto midnight = platform::EncodeDateTime({civil.year, civil.month, civil.day, 0, 0, 0, 0}).value_or(0.0);
    const auto days = static_cast<long long>(midnight);
    return static_cast<int>(((days + 6) % 7 + 7) % 7);
}

// Walks one format and appends to one output, calling itself for tokens that stand for a whole
// format. Use a new object for each text: Format does not clear the output first.
class Formatter {
public:
    Formatter(const CivilDateTime& civil, const FormatSettings& settings) : civil_(civil), settings_(settings) {}

    QString Format(const QString& format) {
        Append(format, 0);
        return out_;
    }

private:
    void Append(const QString& format, int depth) {
        if (depth > 2) return;  // nested formats ("c" holding "c") stop here
        // Decided anew for each nested format, so a marker in the outer format does not change the
        // hours of an inner one.
        const bool twelveHour = UsesTwelveHourClock(format);
        // Tells whether the last token was an hour, which makes a following "m" mean minutes.
        // Separators and quoted text leave it unchanged, so in "hh:mm" the colon does not break
        // the link.
        bool afterHour = false;
        for (qsizetype i = 0; i < format.size();) {
            const QChar ch = format[i];
            const QChar letter = ch.toLower();
            if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                const qsizetype close = format.indexOf(ch, i + 1);
                // A quote that is not closed runs to the end of the format.
                const qsizetype end = close < 0 ? format.size() : close;
                out_ += format.mid(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            // Handled before the runs of letters, because these markers are matched as whole words
            // and not by a repeated letter.
            if (letter == QLatin1Char('a')) {
                i += AppendAmPm(format, i, ch);
                afterHour = false;
                continue;
            }
            const int count = RunLength(format, i, letter);
            if (!AppendToken(letter, count, twelveHour, afterHour, depth)) {
                // The slash and the colon are placeholders for the separators of the settings;
                // other characters are copied as they are.
                out_ += ch == QLatin1Char('/') ? settings_.dateSeparator
                        : ch == QLatin1Char(':') ? settings_.timeSeparator
                                                 : ch;
                // Moves on by one character, not by the run, so that each one is copied in its own
                // letter case.
                ++i;
                continue;
            }
            afterHour = letter == QLatin1Char('h');
            i += count;
        }
    }

    // Appends the token `letter` repeated `count` times; false when the letter is no token.
    bool AppendToken(QChar letter, int count, bool twelveHour, bool afterHour, int depth) {
        switch (letter.toLatin1()) {
            case 'c':
                Append(settings_.shortDateFormat, depth + 1);
                // At exactly midnight the time is left out and "c" gives the date alone.
                // ParseFileDate accepts that shorter form.
                if (civil_.hour || civil_.minute || civil_.second || civil_.millisecond) {
                    out_ += QLatin1Char(' ');
                    Append(settings_.longTimeFormat, depth + 1);
                }
                return true;
            case 'd': AppendDay(count, depth); return true;
            case 'm':
                // Three or more letters mean a month name even after an hour.
                if (afterHour && count <= 2) AppendNumber(civil_.minute, count);
                else AppendMonth(count);
                return true;
            case 'y':
                // One or two letters give 24 for 2024; three or more give at least four digits, so
                // the year 476 becomes "0476".
                out_ += count <= 2 ? TwoDigits(civil_.year % 100) : QStringLiteral("%1").arg(civil_.year, 4, 10, QLatin1Char('0'));
                return true;
            // Maps the hours to 1 to 12: 0 gives 12, 12 stays 12 and 13 gives 1.
            case 'h': AppendNumber(twelveHour ? (civil_.hour + 11) % 12 + 1 : civil_.hour, count); return true;
            case 'n': AppendNumber(civil_.minute, count); return true;
            case 's': AppendNumber(civil_.second, count); return true;
            case 'z':
                out_ += count >= 3 ? QStringLiteral("%1").arg(civil_.millisecond, 3, 10, QLatin1Char('0'))
                                   : QString::number(civil_.millisecond);
                return true;
            case 't': Append(count == 1 ? settings_.shortTimeFormat : settings_.longTimeFormat, depth + 1); return true;
            default: return false;
        }
    }

    void AppendNumber(int value, int count) { out_ += count >= 2 ? TwoDigits(value) : QString::number(value); }

    // One or two letters give the number, three or four the day name, five the short date and more
    // the long date. The name lists must start with Sunday to fit DayOfWeek.
    void AppendDay(int count, int depth) {
        if (count <= 2) AppendNumber(civil_.day, count);
        else if (count == 3) out_ += settings_.shortDayNames.value(DayOfWeek(civil_));
        else if (count == 4) out_ += settings_.longDayNames.value(DayOfWeek(civil_));
        else Append(count == 5 ? settings_.shortDateFormat : settings_.longDateFormat, depth + 1);
    }

    void AppendMonth(int count) {
        if (count <= 2) AppendNumber(civil_.month, count);
        else if (count == 3) out_ += settings_.shortMonthNames.value(civil_.month - 1);
        else out_ += settings_.longMonthNames.value(civil_.month - 1);
    }

    // "am/pm" and "a/p" keep the letter case of the format; "ampm" uses the locale's texts.
    qsizetype AppendAmPm(const QString& format, qsizetype at, QChar first) {
        // Noon itself is already PM, and midnight is AM.
        const bool pm = civil_.hour >= 12;
        const bool upper = first.isUpper();
        if (StartsWithNoCase(format, at, QLatin1String("am/pm"))) {
            out_ += upper ? (pm ? QStringLiteral("PM") : QStringLiteral("AM")) : (pm ? QStringLiteral("pm") : QStringLiteral("am"));
            return 5;
        }
        if (StartsWithNoCase(format, at, QLatin1String("a/p"))) {
            out_ += upper ? (pm ? QStringLiteral("P") : QStringLiteral("A")) : (pm ? QStringLiteral("p") : QStringLiteral("a"));
            return 3;
        }
        if (StartsWithNoCase(format, at, QLatin1String("ampm"))) {
            out_ += pm ? settings_.timePmString : settings_.timeAmString;
            return 4;
        }
        // An "a" that starts no marker is plain text.
        out_ += first;
        return 1;
    }

    const CivilDateTime& civil_;
    const FormatSettings& settings_;
    QString out_;
};

// Translates a Qt date or time pattern into the tokens above.
QString FromQtPattern(const QString& pattern) {
    // Qt writes months as "M" and minutes as "m"; here they become "m" and "n", so "dd.MM.yyyy
    // HH:mm" gives "dd.mm.yyyy hh:nn". Minutes as "n" do not depend on a preceding hour.
    QString result;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar ch = pattern[i];
        if (ch == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype end = close < 0 ? pattern.size() : close;
            // Two quotes in a row are Qt's way to write one quote character; it is put in double
            // quotes so that the Formatter copies it.
            result += (end == i + 1) ? QStringLiteral("\"'\"") : QLatin1Char('"') + pattern.mid(i + 1, end - i - 1) + QLatin1Char('"');
            i = end + 1;
            continue;
        }
        qsizetype count = 1;
        while (i + count < pattern.size() && pattern[i + count] == ch) ++count;
        switch (ch.toLatin1()) {
            case 'd': case 'y': case 's': result += QString(count, ch); break;
            case 'M': result += QString(count, QLatin1Char('m')); break;
            // Both letters become "h", as the choice of a 12-hour clock rests on the "ampm" marker
            // in the result.
            case 'h': case 'H': result += QString(std::min<qsizetype>(count, 2), QLatin1Char('h')); break;
            case 'm': result += QString(std::min<qsizetype>(count, 2), QLatin1Char('n')); break;
            case 'z': result += count >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
            case 'A': case 'a':
                result += QStringLiteral("ampm");
                // Takes the "P" of "AP" along with the "A", since "ampm" already stands for both.
                if (i + count < pattern.size() && pattern[i + count].toLower() == QLatin1Char('p')) ++count;
                break;
            case 't': break;  // time zone: the product's formats have none
            default:
                // Quoted, because a bare letter could be read as a token by the Formatter.
                if (ch.isLetter()) result += QLatin1Char('"') + QString(count, ch) + QLatin1Char('"');
                else result += QString(count, ch);
        }
        i += count;
    }
    // A dropped time zone can leave a blank at the end: "h:mm:ss t" becomes "h:nn:ss".
    return result.trimmed();
}

// Returns the first character outside quotes that is no letter, digit or blank: "." for
// "dd.MM.yyyy". A pattern without one gives the fallback.
QChar FirstSeparator(const QString& pattern, QChar fallback) {
    bool quoted = false;
    for (QChar ch : pattern) {
        if (ch == QLatin1Char('\'')) quoted = !quoted;
        else if (!quoted && !ch.isLetterOrNumber() && !ch.isSpace()) return ch;
    }
    return fallback;
}

}  // namespace

FormatSettings FormatSettingsFromLocale(const QLocale& locale) {
    FormatSettings settings;
    settings.shortDateFormat = FromQtPattern(locale.dateFormat(QLocale::ShortFormat));
    settings.longDateFormat = FromQtPattern(locale.dateFormat(QLocale::LongFormat));
    settings.shortTimeFormat = FromQtPattern(locale.timeFormat(QLocale::ShortFormat));
    settings.longTimeFormat = FromQtPattern(locale.timeFormat(QLocale::LongFormat));
    // Takes Qt's own pattern, not the translated one: the translation quotes with double quotes,
    // which would themselves be found as the separator.
    settings.dateSeparator = FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    settings.timeSeparator = FirstSeparator(locale.timeFormat(QLocale::LongFormat), QLatin1Char(':'));
    settings.timeAmString = locale.amText();
    settings.timePmString = locale.pmText();
    // January lands at index 0, which is why AppendMonth subtracts one.
    for (int month = 1; month <= 12; ++month) {
        settings.shortMonthNames << locale.monthName(month, QLocale::ShortFormat);
        settings.longMonthNames << locale.monthName(month, QLocale::LongFormat);
    }
    for (int day : {7, 1, 2, 3, 4, 5, 6}) {  // Qt counts from Monday = 1
        settings.shortDayNames << locale.dayName(day, QLocale::ShortFormat);
        settings.longDayNames << locale.dayName(day, QLocale::LongFormat);
    }
    return settings;
}

// The system locale is read at the first call and kept until the program ends, so a later change
// of the locale settings is not picked up. The reference stays valid for callers to hold.
const FormatSettings& UserFormatSettings() {
    static const FormatSettings settings = FormatSettingsFromLocale(QLocale::system());
    return settings;
}

// Only the date and time forms and the separators are fixed; names and AM/PM texts stay those of
// the locale. With these settings "c" gives "2024.03.05 14.07.09".
FormatSettings MakeFileDateFormat(const QLocale& locale) {
    FormatSettings settings = FormatSettingsFromLocale(locale);
    settings.shortDateFormat = settings.longDateFormat = QStringLiteral("yyyy.mm.dd");
    settings.shortTimeFormat = settings.longTimeFormat = QStringLiteral("hh.nn.ss");
    settings.dateSeparator = settings.timeSeparator = QLatin1Char('.');
    return settings;
}

QString FormatDateTime(const QString& format, DateTime value, const FormatSettings& settings) {
    const auto civil = platform::DecodeDateTime(value);
    if (!civil) return {};
    return Formatter(*civil, settings).Format(format);
}

QString FileDateText(DateTime value, const FormatSettings& fileDateFormat) {
    return FormatDateTime(QStringLiteral("c"), value, fileDateFormat);
}

DateTime ParseFileDate(const QString& text) {
    // The time and its seconds are optional, and the whole text must match. Parts left out read as
    // 0: "2024.3.5 14.07" is 14:07:00. A year is taken as written, without adding a century.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{1,4})\.(\d{1,2})\.(\d{1,2})(?:\s+(\d{1,2})\.(\d{1,2})(?:\.(\d{1,2}))?)?\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return 0.0;
    const auto field = [&](int group) { return match.captured(group).toInt(); };
    const auto value = platform::EncodeDateTime({field(1), field(2), field(3), field(4), field(5), field(6), 0});
    return value.value_or(0.0);
}

QString FormatDateIfSet(const QString& format, DateTime value) {
    // Written as a negation so that a value that is not a number also gives an empty text, like 0
    // and negative values.
    if (!(value > 0.0)) return {};
    return FormatDateTime(format, value, UserFormatSettings());
}

}  // namespace vantrel
