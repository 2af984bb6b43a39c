/*
 * Rewrites a UTF-16 string in one pass so that characters that could disturb a line of output
 * become backslash escapes. Both public functions run the same loop; only QuotedText also escapes
 * quotes.
 */
#include "PrintableText.h"

namespace vantrel {
namespace {

bool NeedsEscape(QChar c) {
    switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

QString Escape(char32_t code) {
    const QString digits = QString::number(code, 16).toUpper();
    if (code <= 0xff) return QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'));
    return QStringLiteral("\\u{") + digits.rightJustified(4, QLatin1Char('0')) + QLatin1Char('}');
}

QString Printable(const QString& text, bool escapeQuotes) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid surrogate pair is one character of a higher plane: it passes when printable.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // The pair has to be judged as a whole before NeedsEscape sees it, because each half
            // alone counts as a surrogate and would be escaped.
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            out += QChar::category(code) == QChar::Other_Format ? Escape(code) : text.mid(i, 2);
            ++i;
        } else if (c == QLatin1Char('\\')) {
            // Doubling keeps a typed "\x07" apart from an escaped control character.
            out += QStringLiteral("\\\\");
        } else if (escapeQuotes && c == QLatin1Char('"')) {
            out += QStringLiteral("\\\"");
        } else if (NeedsEscape(c)) {
            out += Escape(c.unicode());
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

QString PrintableText(const QString& text) { return Printable(text, false); }

QString QuotedText(const QString& text) { return QLatin1Char('"') + Printable(text, true) + QLatin1Char('"'); }

}  // namespace vantrel
