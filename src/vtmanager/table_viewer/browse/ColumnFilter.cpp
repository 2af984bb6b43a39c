/*
 * Turns the texts typed into filter cells into conditions on fields, and times the wait after a
 * key. ConditionFor trims the text and, for columns other than texts and memos, lets KindCondition
 * read it by the column's kind; a text that cannot be read that way becomes a Contains condition.
 * FilterFor and FilterDescription both go through ConditionFor, so the description names the same
 * conditions that are applied. Numbers, dates and times are read by the system locale at the time
 * of the call.
 */
#include "ColumnFilter.h"

#include "base/DateFormat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace vantrel::monitor {
namespace {

using db::FieldCondition;

// Moments are counted in days, so a minute is 1/1440 of one.
constexpr double kMinute = 1.0 / 1440;

FieldCondition Condition(const BrowseColumn& column, FieldCondition::Kind kind, storage::FieldValue value,
                         storage::FieldValue high = {}) {
    return {static_cast<std::uint32_t>(column.field), kind, std::move(value), std::move(high)};
}

// The locale's short format with four-digit years first (what most people type), then as it
// stands with two-digit years taken as 20yy, then ISO.
std::optional<QDate> ReadDate(const QString& text) {
    const QLocale locale = QLocale::system();
    QString format = locale.dateFormat(QLocale::ShortFormat);
    QString fullYear = format;
    // A system format of dd.MM.yy is tried as dd.MM.yyyy first. The test spares a format that
    // already has four digits, which the replacement would double to eight.
    if (!fullYear.contains(QLatin1String("yyyy"))) fullYear.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    for (const QString& candidate : {fullYear, format}) {
        QDate date = locale.toDate(text, candidate);
        if (!date.isValid()) continue;
        if (candidate == format && date.year() < 1950) date = date.addYears(100);
        return date;
    }
    const QDate iso = QDate::fromString(text, Qt::ISODate);
    if (iso.isValid()) return iso;
    return std::nullopt;
}

std::optional<QTime> ReadTime(const QString& text) {
    const QLocale locale = QLocale::system();
    // The two fixed formats come last, so that 8:05 still reads where the locale's own formats ask
    // for another form.
    for (const QString& format : {locale.timeFormat(QLocale::ShortFormat), locale.timeFormat(QLocale::LongFormat),
                                  QStringLiteral("H:mm"), QStringLiteral("H:mm:ss")}) {
        const QTime time = locale.toTime(text, format);
        if (time.isValid()) return time;
    }
    return std::nullopt;
}

// A date alone spans the whole day. Otherwise both parts around the last space must read, or there
// is no condition at all.
std::optional<FieldCondition> DateTimeCondition(const BrowseColumn& column, const QString& text) {
    if (const auto date = ReadDate(text)) {
        const double day = DayOf(*date);
        return Condition(column, FieldCondition::Kind::Between, day, day + 1);
    }
    const qsizetype gap = text.lastIndexOf(QLatin1Char(' '));
    if (gap > 0) {
        const auto date = ReadDate(text.left(gap));
        const auto time = ReadTime(text.mid(gap + 1));
        if (date && time) {
            // Noon is 43200000 / 86400000 = 0.5 of a day, so 12:00 on day 45292 runs from 45292.5
            // to one minute later.
            const double start = DayOf(*date) + time->msecsSinceStartOfDay() / 86400000.0;
            return Condition(column, FieldCondition::Kind::Between, start, start + kMinute);
        }
    }
    return std::nullopt;
}

// Digits written after the decimal point.
int Decimals(const QString& text, QChar point) {
    const qsizetype at = text.lastIndexOf(point);
    return at < 0 ? 0 : static_cast<int>(text.size() - at - 1);
}

bool Fractional(const BrowseColumn& column) {
    return column.definition.type == storage::FieldType::Double || column.definition.type == storage::FieldType::Currency;
}

// Integers equal the number. Fractions match every value that shows as the typed number: "7.46"
// is 7.455 up to 7.465, and "7" is 7.00, as the grid shows two decimals at least.
std::optional<FieldCondition> NumberCondition(const BrowseColumn& column, const QString& text) {
    const QLocale locale = QLocale::system();
    bool ok = false;
    double number = locale.toDouble(text, &ok);
    int decimals = Decimals(text, locale.decimalPoint().front());
    if (!ok) {
        number = text.toDouble(&ok);
        if (!ok) return std::nullopt;
        // The decimals must be counted by the point of the reading that succeeded: where the
        // locale uses a comma, 7.46 has none by the comma but two by the point.
        decimals = Decimals(text, QLatin1Char('.'));
    }
    if (!Fractional(column)) return Condition(column, FieldCondition::Kind::Equals, number);
    // Half a unit of the last digit shown: 7.4 and 7.46 both give 0.005 either side, 7.125 gives
    // 0.0005.
    const double half = 0.5 * std::pow(10.0, -std::max(decimals, 2));
    return Condition(column, FieldCondition::Kind::Between, number - half, number + half);
}

std::optional<FieldCondition> CheckCondition(const BrowseColumn& column, const QString& text) {
    static const QStringList yes{QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("1"), QStringLiteral("x"),
                                 QStringLiteral("checked")};
    static const QStringList no{QStringLiteral("false"), QStringLiteral("no"), QStringLiteral("0"),
                                QStringLiteral("unchecked")};
    // The lists are in lower case, so the text is folded to match "Yes" or "TRUE" too.
    const QString folded = text.toCaseFolded();
    if (yes.contains(folded)) return Condition(column, FieldCondition::Kind::Equals, true);
    if (no.contains(folded)) return Condition(column, FieldCondition::Kind::Equals, false);
    return std::nullopt;
}

// Reads the text as the column's kind. No value means that it does not read as one, which
// ConditionFor takes as the sign to search for the text instead.
std::optional<FieldCondition> KindCondition(const BrowseColumn& column, const QString& text) {
    switch (column.kind) {
        case ColumnKind::Number: return NumberCondition(column, text);
        case ColumnKind::Date:
        case ColumnKind::DateTime: return DateTimeCondition(column, text);
        case ColumnKind::Time:
            if (const auto time = ReadTime(text)) {
                // A time column holds the fraction of a day: 06:00 is 0.25, and the condition
                // reaches one minute past it.
                const double start = time->msecsSinceStartOfDay() / 86400000.0;
                return Condition(column, FieldCondition::Kind::Between, start, start + kMinute);
            }
            return std::nullopt;
        case ColumnKind::Check: return CheckCondition(column, text);
        default: return std::nullopt;
    }
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

bool Filterable(const BrowseColumn& column) {
    return !column.masked && column.kind != ColumnKind::Picture && column.kind != ColumnKind::Binary;
}

std::optional<FieldCondition> ConditionFor(const BrowseColumn& column, const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || !Filterable(column)) return std::nullopt;
    // Texts and memos skip this step, so "1003" typed into a text column is searched for as text
    // and not read as a number.
    if (column.kind != ColumnKind::Text && column.kind != ColumnKind::Memo)
        if (auto condition = KindCondition(column, text)) return condition;
    return Condition(column, FieldCondition::Kind::Contains, text.toStdString());
}

// Conditions come in column order, since the map is sorted by column. An index past the columns is
// passed over, and texts that give no condition leave the filter empty.
db::RowFilter FilterFor(const std::vector<BrowseColumn>& columns, const ColumnTexts& typed) {
    db::RowFilter filter;
    for (const auto& [column, text] : typed)
        if (column < columns.size())
            if (auto condition = ConditionFor(columns[column], text)) filter.push_back(std::move(*condition));
    return filter;
}

QString FilterDescription(const std::vector<BrowseColumn>& columns, const ColumnTexts& typed) {
    QStringList parts;
    for (const auto& [column, text] : typed) {
        if (column >= columns.size()) continue;
        const auto condition = ConditionFor(columns[column], text);
        if (!condition) continue;
        const QString name = QString::fromStdString(columns[column].definition.name);
        const QString value = text.trimmed();
        // The kind of the condition picks the wording, so a date column whose text did not read as
        // a date is described with "contains".
        parts << (condition->kind == FieldCondition::Kind::Contains ? name + QStringLiteral(" contains ") + Quoted(value)
                                                                    : name + QStringLiteral(" = ") + value);
    }
    return parts.join(QStringLiteral(" and "));
}

// Each key starts the wait anew, so a run of keys becomes due once, after the last of them.
void FilterPause::Typed(platform::DateTime now) {
    pending_ = true;
    lastKey_ = now;
}

bool FilterPause::Due(platform::DateTime now) {
    if (!pending_) return false;
    // Whole milliseconds, so that a clock set to exactly the pause counts as over.
    const double elapsedMs = std::round((now - lastKey_) * platform::kSecondsPerDay * 1000.0);
    if (elapsedMs < kPauseMs) return false;
    // Cleared before answering, so that the next call gives false until another key is typed.
    pending_ = false;
    return true;
}

}  // namespace vantrel::monitor
