// Conversions between the QString folder texts of the settings and std::filesystem paths.
#pragma once

#include <QString>

#include <filesystem>

namespace vantrel {

inline std::filesystem::path ToPath(const QString& text) { return std::filesystem::path(text.toStdU16String()); }

inline QString FromPath(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

}  // namespace vantrel
