// Folder and file routines over wildcard masks, with Windows' error codes and matching rules on
// every platform: "*" and "?" in the file-name part, letters compared without regard to case.
#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// Path of a special folder (a Windows CSIDL id) with a separator appended; empty when the
// system cannot give it. The folder is not created.
QString SpecialFolder(int csidl);

// True when `name` matches the wildcard `pattern` ("*" any run, "?" one character).
bool WildcardMatch(const QString& pattern, const QString& name);

// Full path of the first file (folders excluded), in name order, that matches `mask`, for
// example "/data/*.ff2"; nothing when none does.
std::optional<QString> FindFirstMatch(const QString& mask);

// Deletes one file; 0 on success, else the Windows error code. Never raises.
int EraseFile(const QString& path);

// The system's message for a code of EraseFile (Windows codes on every platform).
QString EraseErrorText(int code);

// Deletes the first matching file again and again until none is left or a deletion fails;
// returns the code of the last deletion (0 when all went).
int DeleteMatchingFiles(const QString& mask);

}  // namespace vantrel
