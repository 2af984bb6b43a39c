// Text from outside (a name in an FTP listing, a table name) on its way into a log line, a
// message box or a terminal: control and format characters would end the line, move the cursor,
// send escape sequences or turn the text around, so they are written as escapes instead.
#pragma once

#include <QString>

namespace vantrel {

// `text` with every control character (C0, DEL, C1; NUL included), format character (Unicode
// category Cf: bidirectional overrides, zero-width characters), line or paragraph separator and
// lone surrogate written as "\xNN" (up to FF) or "\u{NNNN}", and each backslash doubled, so
// that the result is one line that names the text unambiguously.
QString PrintableText(const QString& text);

// PrintableText in double quotes, with the quotes inside escaped as \": leading and trailing
// blanks stay visible and names in a list stay apart.
QString QuotedText(const QString& text);

}  // namespace vantrel
