/*
 * Translates between Qt types and the store's variant of DWORD, string and bytes. Each read goes
 * through ReadOrNothing, which turns an exception into an empty optional, and then asks for the
 * one alternative that fits its type. Writes convert in the other direction and let exceptions
 * reach the caller.
 */
#include "RegistryAccess.h"

#include <cstring>
#include <optional>
#include <stdexcept>

namespace vantrel {
namespace {

using platform::RegistryValue;

std::optional<RegistryValue> ReadOrNothing(RegistryRoot root, const QString& key, const QString& name) {
    try {
        return platform::ReadRegistryValue(root, key.toStdString(), name.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Chooses by the exact type in the variant and converts nothing: a 64-bit integer, for example,
// ends in the exception.
RegistryValue ToRegistryValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
            // A negative number wraps and survives the round trip: -1 is stored as 4294967295, and
            // the cast in the int overload of RegReadValue makes it -1 again.
            return static_cast<std::uint32_t>(value.toInt());
        case QMetaType::Bool:
            return std::uint32_t{value.toBool() ? 1u : 0u};
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::Double: {
            const double number = value.toDouble();
            std::vector<std::uint8_t> bytes(sizeof number);
            std::memcpy(bytes.data(), &number, sizeof number);
            return bytes;
        }
        default:
            throw std::invalid_argument(std::string("Unsupported registry value type ") + value.typeName());
    }
}

}  // namespace

int RegReadValue(RegistryRoot root, const QString& key, const QString& name, int defaultValue) {
    const auto value = ReadOrNothing(root, key, name);
    // get_if yields null for another alternative, so a value of the wrong type takes the same way
    // to the default as a missing one.
    const auto* dword = value ? std::get_if<std::uint32_t>(&*value) : nullptr;
    return dword ? static_cast<int>(*dword) : defaultValue;
}

bool RegReadValue(RegistryRoot root, const QString& key, const QString& name, bool defaultValue) {
    const auto value = ReadOrNothing(root, key, name);
    const auto* dword = value ? std::get_if<std::uint32_t>(&*value) : nullptr;
    return dword ? *dword != 0 : defaultValue;
}

double RegReadValue(RegistryRoot root, const QString& key, const QString& name, double defaultValue) {
    const auto value = ReadOrNothing(root, key, name);
    const auto* bytes = value ? std::get_if<std::vector<std::uint8_t>>(&*value) : nullptr;
    // The length is checked before the copy, since memcpy would read past the end of a shorter
    // value.
    if (!bytes || bytes->size() != sizeof(double)) return defaultValue;
    double number = 0;
    std::memcpy(&number, bytes->data(), sizeof number);
    return number;
}

QString RegReadValue(RegistryRoot root, const QString& key, const QString& name, const QString& defaultValue) {
    const auto value = ReadOrNothing(root, key, name);
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? QString::fromStdString(*text) : defaultValue;
}

void RegWriteValues(RegistryRoot root, const QString& key, const QStringList& names, const QVariantList& values) {
    if (names.size() != values.size())
        throw std::invalid_argument("Registry value names and values differ in number");
    // Every value is converted before the store is called, so an unsupported type anywhere in the
    // list means that nothing is written.
    std::vector<platform::NamedRegistryValue> named;
    for (qsizetype i = 0; i < names.size(); ++i) named.emplace_back(names[i].toStdString(), ToRegistryValue(values[i]));
    platform::WriteRegistryValues(root, key.toStdString(), named);
}

void RegDeleteValue(RegistryRoot root, const QString& key, const QString& name) {
    platform::DeleteRegistryValue(root, key.toStdString(), name.toStdString());
}

}  // namespace vantrel
