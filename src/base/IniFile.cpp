/*
 * Reads an INI file into a flat list of section, key and value entries and answers lookups from
 * it. Load fetches the bytes and Parse decodes and splits them; after that the entries no longer
 * change. ReadInteger builds on ReadString, so both find a key in the same way.
 */
#include "IniFile.h"

#include "platform/AnsiText.h"

#include <QFile>

#include <climits>
#include <stdexcept>

namespace vantrel {

std::optional<IniFile> IniFile::Load(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Unable to open " + path.toStdString() + ". " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll gives back whatever it got before a failure, so without this check a truncated file
    // would pass as complete.
    if (file.error() != QFileDevice::NoError) throw std::runtime_error("Unable to read " + path.toStdString() + ". " + file.errorString().toStdString());
    return Parse(bytes);
}

IniFile IniFile::Parse(const QByteArray& bytes) {
    static const QByteArray kUtf8Mark("\xEF\xBB\xBF");
    const QString text = bytes.startsWith(kUtf8Mark)
                             ? QString::fromUtf8(bytes.mid(kUtf8Mark.size()))
                             : QString::fromStdString(platform::AnsiToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    IniFile file;
    QString section;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the CR left over from CR LF line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with no key before it. Only the first "=" splits, so
        // "a=b=c" gives key "a" and value "b=c".
        if (equals <= 0) continue;
        file.entries_.push_back({section, line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return file;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    // The first of several equal keys wins. A key that is present with nothing after "=" yields
    // empty text, not the default.
    for (const auto& entry : entries_)
        if (entry.section.compare(section, Qt::CaseInsensitive) == 0 && entry.key.compare(key, Qt::CaseInsensitive) == 0)
            return entry.value;
    return defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    QString text = ReadString(section, key, QString());
    // The sign is taken off before the prefix is checked, so "-$1F" is read as 1F in base 16 and
    // gives -31.
    bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        text.remove(0, 1);
        base = 16;
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text.remove(0, 2);
        base = 16;
    }
    bool ok = false;
    const qlonglong magnitude = text.toLongLong(&ok, base);
    // toLongLong accepts a sign of its own; the test of the first character rejects a second one,
    // as in "--5".
    if (!ok || text.isEmpty() || !text[0].isLetterOrNumber()) return defaultValue;
    const qlonglong value = negative ? -magnitude : magnitude;
    // The 64-bit value makes the range check possible: "0x80000000" is 2147483648, one above the
    // limit, and gives the default rather than wrapping to a negative number.
    if (value < INT32_MIN || value > INT32_MAX) return defaultValue;
    return static_cast<int>(value);
}

}  // namespace vantrel
