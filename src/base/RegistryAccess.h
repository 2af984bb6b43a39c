// Typed access to the product's registry values. Reads never fail: a missing key or value, a
// value of another type, or a store that cannot be read all give the caller's default.
#pragma once

#include "platform/Registry.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace vantrel {

using platform::RegistryRoot;

// The product's key under both roots.
inline const QString kProductRegistryKey = QStringLiteral("Software\\Vantrel5\\");

// The default's type decides how the value is read: an integer or boolean from a DWORD, a text
// from a string, a floating or date-time value from the 8 bytes stored for it.
int RegReadValue(RegistryRoot root, const QString& key, const QString& name, int defaultValue);
bool RegReadValue(RegistryRoot root, const QString& key, const QString& name, bool defaultValue);
double RegReadValue(RegistryRoot root, const QString& key, const QString& name, double defaultValue);
QString RegReadValue(RegistryRoot root, const QString& key, const QString& name, const QString& defaultValue);

// Writes each value with its own type: int and bool as DWORD, QString as text, double as the
// 8 bytes of the number. Raises on failure (and on lists of different lengths or other types).
void RegWriteValues(RegistryRoot root, const QString& key, const QStringList& names, const QVariantList& values);
// Deletes a value; a missing one is no error. Raises platform::SystemError.
void RegDeleteValue(RegistryRoot root, const QString& key, const QString& name);

}  // namespace vantrel
