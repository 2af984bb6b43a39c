// Small text routines that several parts of the system share.
#pragma once

#include <QString>

namespace vantrel {

// The platform's folder separator: "\" on Windows, "/" elsewhere.
QChar PathSeparator();

// Appends the folder separator unless the text is empty or already ends with one.
QString IncludeBackslash(const QString& path);

// Fixed-point text with `decimals` decimals and at most 15 significant digits, in the user's
// locale (its decimal separator, no group separators).
QString FixedText(double value, int decimals);

// The number written in the text with a full stop as decimal point, whatever the locale; 0 when
// the text (blanks around it aside) is not one complete number.
double TextToFloat(const QString& text);

// Position from 1 of `part` in `text`, compared without regard to case; 0 when absent or empty.
qsizetype TextPos(const QString& part, const QString& text);

}  // namespace vantrel
