/*
 * Turns the raw bytes of a server's directory listing into FtpEntry records, in the order the
 * server sent them. Both entry points cut the text with Lines and give each line to a parser that
 * returns no value for a line it cannot use or that is not a plain file, so one odd line does not
 * spoil the rest. MLSD times pass from UTC to local time, while LIST times are taken as written,
 * with a missing year worked out from the caller's `now`. A time that cannot be built becomes 0.
 * No state is kept between calls except the compiled patterns and month names.
 */
#include "FtpListing.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <optional>

namespace vantrel {
namespace {

// The carriage return goes before the test for empty, so a blank line ending in CR LF is dropped
// too: "a\r\n\r\nb" gives "a" and "b".
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

// Fields that are not set, such as the milliseconds, stay zero through the braces. A date that
// cannot be encoded comes back as no value, and each caller chooses its own fallback.
std::optional<DateTime> Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    platform::CivilDateTime civil{};
    civil.year = year;
    civil.month = month;
    civil.day = day;
    civil.hour = hour;
    civil.minute = minute;
    civil.second = second;
    return platform::EncodeDateTime(civil);
}

DateTime LocalFromUtc(const QDateTime& utc) {
    const QDateTime local = utc.toLocalTime();
    return Encode(local.date().year(), local.date().month(), local.date().day(), local.time().hour(),
                  local.time().minute(), local.time().second())
        .value_or(0);
}

// "modify=YYYYMMDDHHMMSS[.sss]" in UTC.
DateTime MlsdTime(const QString& value) {
    // The first 14 characters leave out a fraction: "20240305143000.123" is read as 14:30:00. The
    // parsed value carries no UTC mark, so its date and time are put unchanged into a UTC value
    // below before the conversion to local time.
    const QDateTime utc = QDateTime::fromString(value.left(14), QStringLiteral("yyyyMMddHHmmss"));
    if (!utc.isValid()) return 0;
    return LocalFromUtc(QDateTime(utc.date(), utc.time(), QTimeZone::utc()));
}

// The first space ends the facts, so a name may hold spaces itself: "type=file;size=12; a b.zip"
// gives the name "a b.zip" and size 12. A line without a type fact counts as no file and is
// dropped, as are folders.
std::optional<FtpEntry> ParseMlsdLine(const QByteArray& line) {
    const qsizetype space = line.indexOf(' ');
    if (space < 0) return std::nullopt;
    FtpEntry entry;
    entry.name = QString::fromUtf8(line.mid(space + 1));
    bool isFile = false;
    for (const QByteArray& fact : line.left(space).split(';')) {
        const qsizetype equals = fact.indexOf('=');
        // The piece after the closing semicolon is empty and ends here.
        if (equals < 0) continue;
        const QByteArray key = fact.left(equals).toLower();
        const QString value = QString::fromUtf8(fact.mid(equals + 1));
        if (key == "type") isFile = value.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
        if (key == "size") entry.size = value.toLongLong();
        if (key == "modify") entry.modified = MlsdTime(value);
    }
    if (!isFile || entry.name.isEmpty()) return std::nullopt;
    return entry;
}

int MonthNumber(const QString& name) {
    static const QStringList kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    // An unknown name has index -1 and so gives 0, which ParseUnixLine takes as a reason to skip
    // the line.
    return static_cast<int>(kMonths.indexOf(name.toLower())) + 1;
}

DateTime InferYear(int month, int day, int hour, int minute, DateTime now) {
    const auto today = platform::DecodeDateTime(now);
    const int year = today ? today->year : 2000;
    const auto inThisYear = Encode(year, month, day, hour, minute);
    // One unit of DateTime is a day, so an entry a few hours ahead of `now` keeps this year. With
    // `now` at 2 January 2024, "Dec 31 23:59" would lie in December 2024 and becomes 2023. A day
    // that this year does not have also falls through to the year before.
    if (inThisYear && *inThisYear <= now + 1) return *inThisYear;
    return Encode(year - 1, month, day, hour, minute).value_or(0);
}

// "-rw-r--r--   1 owner group   1234 Dec 31 23:59 name" or "... Dec 31  2020 name".
std::optional<FtpEntry> ParseUnixLine(const QString& line, DateTime now) {
    // The group column is optional. Groups 5 and 6 hold a clock time, group 7 a year, and just one
    // of the two forms is filled. A single blank is taken before the name, so further leading
    // blanks stay part of it.
    static const QRegularExpression kUnix(QStringLiteral(
        R"(^([-dlbcps])\S*\s+\d+\s+\S+(?:\s+\S+)?\s+(\d+)\s+([A-Za-z]{3})\s+(\d{1,2})\s+(?:(\d{1,2}):(\d{2})|(\d{4}))\s(.+)$)"));
    const auto match = kUnix.match(line);
    if (!match.hasMatch() || match.captured(1) != QLatin1String("-")) return std::nullopt;
    const int month = MonthNumber(match.captured(3));
    const int day = match.captured(4).toInt();
    if (month == 0) return std::nullopt;
    FtpEntry entry;
    entry.size = match.captured(2).toLongLong();
    entry.name = match.captured(8);
    entry.modified = match.captured(7).isEmpty()
                         ? InferYear(month, day, match.captured(5).toInt(), match.captured(6).toInt(), now)
                         : Encode(match.captured(7).toInt(), month, day).value_or(0);
    return entry;
}

// "12-31-20  11:59PM       1234 name" or "... <DIR> name".
std::optional<FtpEntry> ParseDosLine(const QString& line) {
    static const QRegularExpression kDos(
        QStringLiteral(R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])\s+(<DIR>|\d+)\s+(.+)$)"));
    const auto match = kDos.match(line);
    if (!match.hasMatch() || match.captured(7) == QLatin1String("<DIR>")) return std::nullopt;
    int year = match.captured(3).toInt();
    // Two digits below 70 belong to this century: 69 gives 2069, 70 gives 1970. Four digits are
    // used as they stand.
    if (match.captured(3).size() == 2) year += year < 70 ? 2000 : 1900;
    // The remainder turns hour 12 into 0 before the afternoon is added: 12:05AM becomes 0:05 and
    // 12:05PM becomes 12:05.
    int hour = match.captured(4).toInt() % 12;
    if (match.captured(6).toUpper() == QLatin1String("PM")) hour += 12;
    FtpEntry entry;
    entry.size = match.captured(7).toLongLong();
    entry.name = match.captured(8);
    // The month comes first in this form, then the day.
    entry.modified = Encode(year, match.captured(1).toInt(), match.captured(2).toInt(), hour, match.captured(5).toInt()).value_or(0);
    return entry;
}

}  // namespace

std::vector<FtpEntry> ParseMlsdListing(const QByteArray& text) {
    std::vector<FtpEntry> entries;
    for (const QByteArray& line : Lines(text))
        if (auto entry = ParseMlsdLine(line)) entries.push_back(*entry);
    return entries;
}

std::vector<FtpEntry> ParseListListing(const QByteArray& text, DateTime now) {
    std::vector<FtpEntry> entries;
    for (const QByteArray& bytes : Lines(text)) {
        const QString line = QString::fromUtf8(bytes);
        // A Unix folder line also reaches the DOS parser, which refuses it because its pattern
        // must begin with digits.
        if (auto entry = ParseUnixLine(line, now)) entries.push_back(*entry);
        else if (auto dos = ParseDosLine(line)) entries.push_back(*dos);
    }
    return entries;
}

}  // namespace vantrel
