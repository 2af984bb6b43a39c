/*
 * Turns stored field values into the texts and keys of the viewer. ColumnsOf gives each dictionary
 * field a kind and a mask flag, and DisplayText, ExportText and SortKey choose by that kind. All
 * three test for null first and for the mask second, so an empty secret shows as empty and a
 * filled one as the mask, whatever its type. DisplayText uses the system locale, while ExportText
 * uses fixed formats that read the same on every machine.
 */
#include "FieldDisplay.h"

#include "base/DateFormat.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace vantrel::monitor {
namespace {

using storage::FieldType;
using storage::FieldValue;

// Day 0 of the stored day numbers; 1 January 1900 is day 2.
const QDate kDayZero(1899, 12, 30);

// Reads logical, integer and floating values through one type. Anything else, null and text
// included, gives 0, so callers test for null beforehand.
double Number(const FieldValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&value)) return *d;
    return 0;
}

QString Text(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
    return {};
}

QString FirstLine(const QString& text) {
    // Stops at the first CR or LF, so a CR LF pair leaves no stray CR in the cell.
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end) + QStringLiteral(" ...");
}

// Floats as a person writes them: no exponent, no trailing zeros; amounts with two decimals.
// No thousands separators: employee and record numbers are names more than amounts.
QString NumberText(const BrowseColumn& column, double value, QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    switch (column.definition.type) {
        case FieldType::Currency: {
            // Whole cents are tested with a tolerance, since most decimal fractions have no exact
            // binary form. 12.5 gives 1250 and shows as 12.50; 12.3456 gives 1234.56 and shows
            // with four decimals.
            const bool cents = std::fabs(value * 100 - std::round(value * 100)) < 1e-6;
            return locale.toString(value, 'f', cents ? 2 : 4);
        }
        case FieldType::Double: {
            // Two decimals at least, so that a column of hours lines up; more only when stored.
            if (std::fabs(value * 100 - std::round(value * 100)) < 1e-6) return locale.toString(value, 'f', 2);
            // 7.125 is written as 7.125000 and cut back to 7.125.
            QString text = locale.toString(value, 'f', 6);
            while (text.endsWith(QLatin1Char('0'))) text.chop(1);
            return text;
        }
        default: return locale.toString(static_cast<qlonglong>(std::llround(value)));
    }
}

QString FormattedDateTime(ColumnKind kind, double value) {
    const FormatSettings& formats = UserFormatSettings();
    switch (kind) {
        // Dates drop the fraction and times drop the whole days, so a value carrying both still
        // shows just the part its column stands for.
        case ColumnKind::Date: return FormatDateTime(formats.shortDateFormat, std::floor(value), formats);
        case ColumnKind::Time: return FormatDateTime(formats.shortTimeFormat, value - std::floor(value), formats);
        default: return FormatDateTime(formats.shortDateFormat + QLatin1Char(' ') + formats.shortTimeFormat, value, formats);
    }
}

}  // namespace

// Types without a case of their own become Binary, which shows as a size and takes no filter.
ColumnKind KindOf(FieldType type) {
    switch (type) {
        case FieldType::Boolean: return ColumnKind::Check;
        case FieldType::Int8:
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64:
        case FieldType::AutoInc:
        case FieldType::Double:
        case FieldType::Currency: return ColumnKind::Number;
        case FieldType::Date: return ColumnKind::Date;
        case FieldType::Time: return ColumnKind::Time;
        case FieldType::DateTime: return ColumnKind::DateTime;
        case FieldType::Text: return ColumnKind::Text;
        case FieldType::Memo:
        case FieldType::FormattedMemo: return ColumnKind::Memo;
        case FieldType::Graphic: return ColumnKind::Picture;
        default: return ColumnKind::Binary;
    }
}

// Both names are compared without regard to case, so another spelling of the table or the field
// cannot uncover the value.
bool IsMaskedField(const QString& table, const std::string& field) {
    return table.compare(QLatin1String("loc"), Qt::CaseInsensitive) == 0 &&
           QString::fromStdString(field).compare(QLatin1String("AuthPwd"), Qt::CaseInsensitive) == 0;
}

std::vector<BrowseColumn> ColumnsOf(const QString& table, const storage::Dictionary& dictionary) {
    std::vector<BrowseColumn> columns;
    for (std::size_t i = 0; i < dictionary.fieldCount(); ++i) {
        const storage::FieldDef& field = dictionary.field(i);
        // A column's `field` equals its position in the result. The model relies on this when it
        // uses a field number as an index into its columns.
        columns.push_back({i, field, KindOf(field.type), IsMaskedField(table, field.name)});
    }
    return columns;
}

QString DisplayText(const BrowseColumn& column, const BrowseRecord& record) {
    const FieldValue& value = record.values.at(column.field);
    if (storage::IsNull(value)) return {};
    if (column.masked) return kMaskedText;
    switch (column.kind) {
        case ColumnKind::Text: return Text(value);
        case ColumnKind::Number: return NumberText(column, Number(value), QLocale::system());
        case ColumnKind::Date:
        case ColumnKind::Time:
        case ColumnKind::DateTime: return FormattedDateTime(column.kind, Number(value));
        // The grid draws the check mark from the model's check state, so no text stands beside it.
        case ColumnKind::Check: return {};
        case ColumnKind::Memo: return FirstLine(MemoText(record, column.field));
        case ColumnKind::Picture:
        // The row's own value of such a field is read as its byte count; the bytes themselves are
        // in the record's contents.
        case ColumnKind::Binary: return SizeText(static_cast<std::int64_t>(Number(value)));
    }
    return {};
}

QString MemoText(const BrowseRecord& record, std::size_t column) {
    // Records read without contents have an empty vector here and give an empty text.
    if (column >= record.contents.size()) return {};
    return QString::fromUtf8(record.contents[column]);
}

QString ExportText(const BrowseColumn& column, const BrowseRecord& record) {
    const FieldValue& value = record.values.at(column.field);
    if (storage::IsNull(value)) return {};
    if (column.masked) return kMaskedText;
    const double number = Number(value);
    switch (column.kind) {
        case ColumnKind::Text: return Text(value);
        case ColumnKind::Number: return NumberText(column, number, QLocale::c());
        case ColumnKind::Date: return DateOfDay(number).toString(Qt::ISODate);
        // Rounding to milliseconds keeps 08:00, stored as 0.3333..., from being cut to 07:59:59. A
        // fraction that rounds up to a full day wraps to 00:00:00, as QTime has no 24:00.
        case ColumnKind::Time: return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround((number - std::floor(number)) * 86400000.0)) % 86400000).toString(QStringLiteral("HH:mm:ss"));
        case ColumnKind::DateTime: {
            const double day = std::floor(number);
            const int ms = static_cast<int>(std::llround((number - day) * 86400000.0));
            // Here a fraction that rounds up to a full day is held at 23:59:59, since wrapping to
            // 00:00:00 would put it at the start of the same day.
            return DateOfDay(day).toString(Qt::ISODate) + QLatin1Char(' ') +
                   QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999)).toString(QStringLiteral("HH:mm:ss"));
        }
        case ColumnKind::Check: return number != 0 ? QStringLiteral("True") : QStringLiteral("False");
        case ColumnKind::Memo: return MemoText(record, column.field);
        case ColumnKind::Picture:
        case ColumnKind::Binary: return SizeText(static_cast<std::int64_t>(number));
    }
    return {};
}

// Null gives an invalid QVariant. Masked values all give the same key, so their order reveals
// nothing.
QVariant SortKey(const BrowseColumn& column, const BrowseRecord& record) {
    const FieldValue& value = record.values.at(column.field);
    if (storage::IsNull(value)) return {};
    if (column.masked) return kMaskedText;
    switch (column.kind) {
        case ColumnKind::Text: return Text(value).toCaseFolded();
        case ColumnKind::Memo: return MemoText(record, column.field).toCaseFolded();
        default: return Number(value);
    }
}

QString SizeText(std::int64_t bytes) { return QLocale::system().toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes"); }

// The floor drops the time of day: 45292.5 gives the same date as 45292, 1 January 2024.
QDate DateOfDay(double day) { return kDayZero.addDays(static_cast<qint64>(std::floor(day))); }

double DayOf(const QDate& date) { return static_cast<double>(kDayZero.daysTo(date)); }

}  // namespace vantrel::monitor
