// Read-only access to an INI file such as the product's "vantrel.ini". Section and key names
// compare without regard to case; blanks around names and values are ignored. The file is in
// the system's 8-bit encoding, or UTF-8 when it starts with a byte-order mark.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

class IniFile {
public:
    // Nothing when the file does not exist; raises when it exists but cannot be read.
    static std::optional<IniFile> Load(const QString& path);
    static IniFile Parse(const QByteArray& bytes);

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal with "$" or "0x"; the default when absent or not a 32-bit integer.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

private:
    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    std::vector<Entry> entries_;
};

}  // namespace vantrel
