#include "TextHelpers.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantrel {

QChar PathSeparator() { return QDir::separator(); }

QString IncludeBackslash(const QString& path) {
    if (path.isEmpty() || path.endsWith(PathSeparator())) return path;
    return path + PathSeparator();
}

namespace {

// Decimal digits of |value| rounded to 15 significant digits: the digits without leading
// zeros, and the number of them that stand before the decimal point.
struct SignificantDigits {
    std::string digits;
    int integerDigits = 0;
};

SignificantDigits FifteenDigits(double magnitude) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);  // d.dddddddddddddde+XX
    SignificantDigits result;
    result.digits = std::string(1, buffer[0]) + std::string(buffer + 2, 14);
    result.integerDigits = std::atoi(std::strchr(buffer, 'e') + 1) + 1;
    return result;
}

// Rounds half away from zero at `keep` digits; a carry out of the first digit adds one.
void RoundDigits(SignificantDigits& number, int keep) {
    if (keep >= static_cast<int>(number.digits.size())) return;
    if (keep < 0) {
        number.digits.assign(1, '0');
        return;
    }
    const bool up = number.digits[static_cast<std::size_t>(keep)] >= '5';
    number.digits.resize(static_cast<std::size_t>(keep));
    for (int i = keep - 1; up && i >= 0; --i) {
        auto& digit = number.digits[static_cast<std::size_t>(i)];
        if (digit == '9') {
            digit = '0';
            if (i == 0) {
                number.digits.insert(number.digits.begin(), '1');
                ++number.integerDigits;
            }
        } else {
            ++digit;
            break;
        }
    }
    if (up && keep == 0) {
        number.digits.assign(1, '1');
        ++number.integerDigits;
    }
}

}  // namespace

QString FixedText(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    decimals = std::clamp(decimals, 0, 18);
    auto number = FifteenDigits(std::fabs(value));
    if (value == 0) number = {"0", 1};
    RoundDigits(number, number.integerDigits + decimals);
    // Place the digits around the decimal point, padding with zeros on either side.
    std::string integerPart;
    std::string fraction;
    const int leadingZeros = std::max(-number.integerDigits, 0);
    const std::string all = std::string(static_cast<std::size_t>(leadingZeros), '0') + number.digits;
    const int integerCount = std::max(number.integerDigits, 0);
    for (int i = 0; i < integerCount + decimals; ++i) {
        const char digit = i < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(i)] : '0';
        (i < integerCount ? integerPart : fraction).push_back(digit);
    }
    if (integerPart.empty()) integerPart.assign(1, '0');
    const bool isZero = integerPart.find_first_not_of('0') == std::string::npos &&
                        fraction.find_first_not_of('0') == std::string::npos;
    QString text = QString::fromLatin1(integerPart);
    if (value < 0 && !isZero) text.prepend(QLatin1Char('-'));
    if (decimals > 0) text += QLocale::system().decimalPoint() + QString::fromLatin1(fraction);
    return text;
}

double TextToFloat(const QString& text) {
    const std::string latin = text.trimmed().toStdString();
    if (latin.empty()) return 0.0;
    const char* first = latin.data();
    const char* last = first + latin.size();
    // One sign at most: from_chars reads a minus itself but no plus, so a plus is skipped here
    // only when no minus follows it ("+-5" is no number).
    if (*first == '+' && !(first + 1 < last && first[1] == '-')) ++first;
    const char* digits = (first < last && *first == '-') ? first + 1 : first;
    // Digits or a point must come first: no "inf", "nan", or hexadecimal forms.
    if (digits == last || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.')) return 0.0;
    double value = 0.0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last) return 0.0;
    return value;
}

qsizetype TextPos(const QString& part, const QString& text) {
    if (part.isEmpty()) return 0;
    return text.indexOf(part, 0, Qt::CaseInsensitive) + 1;
}

}  // namespace vantrel
