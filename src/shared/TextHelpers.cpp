/*
 * Small text conversions on Qt strings: paths, numbers and substring positions; unreadable number
 * text yields 0 rather than an error.
 */
#include "TextHelpers.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace vantrel {

QChar PathSeparator() { return QDir::separator(); }

QString IncludeBackslash(const QString& path) {
    // An empty path stays empty, since a lone separator would name the root directory.
    if (path.isEmpty() || path.endsWith(PathSeparator())) return path;
    return path + PathSeparator();
}

QString FixedText(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    // Round to 15 significant digits first, as the product's number formatting does.
    char significant[64];
    // Settles values just under a half: 1.4999999999999998 becomes 1.5 here, so zero decimals give
    // "2", not "1".
    std::snprintf(significant, sizeof significant, "%.14e", value);
    const double rounded = std::strtod(significant, nullptr);
    // The largest double has 309 integer digits, so sign, point and 18 decimals still fit.
    char fixed[512];
    std::snprintf(fixed, sizeof fixed, "%.*f", std::clamp(decimals, 0, 18), rounded);
    QString text = QString::fromLatin1(fixed);
    text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
    return text;
}

double TextToFloat(const QString& text) {
    const std::string latin = text.trimmed().toStdString();
    if (latin.empty()) return 0.0;
    const char* first = latin.data();
    const char* last = first + latin.size();
    // from_chars accepts a leading minus but no plus.
    if (*first == '+') ++first;
    const char* digits = (first < last && *first == '-') ? first + 1 : first;
    // Digits or a point must come first: no "inf", "nan", or hexadecimal forms.
    if (digits == last || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.')) return 0.0;
    double value = 0.0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Trailing characters or an out-of-range value give 0, so "12x" and "1e400" both do.
    if (error != std::errc() || end != last) return 0.0;
    return value;
}

qsizetype TextPos(const QString& part, const QString& text) {
    // Without this, indexOf would find an empty part at 0 and the result would be 1.
    if (part.isEmpty()) return 0;
    // Positions count from 1; indexOf's -1 for no match becomes 0.
    return text.indexOf(part, 0, Qt::CaseInsensitive) + 1;
}

}  // namespace vantrel
