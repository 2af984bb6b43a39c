// ZIP files of table files: the full backup, the yearly archives and the direct backup before a
// repair all pack a folder's table files with ZipFiles. Callable from any thread that owns the
// files it names; it blocks until the ZIP is written and read back.
#pragma once

#include "base/Settings.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vantrel {

// Told the fraction (0 to 1) of the ZIP written so far; may be empty.
using ZipProgress = std::function<void(double fraction)>;

// Packs every regular file (not a folder, FIFO or device) that matches `mask` (folder and wildcard name) into a new ZIP at
// `zipPath`: Deflate at the normal level, each entry named by the file name alone. The ZIP is
// written under a temporary name (PartialZipPath), read back in full with its checksums, and only
// then renamed to `zipPath`, so a ZIP under a final name is always complete. An existing file at
// `zipPath` is never replaced. True when the ZIP exists afterwards, false when no file matched
// (then nothing is written). Logs "Backup ... complete." on success; on failure logs
// "Zip ... failed. " with the reason and raises std::runtime_error with that reason.
bool ZipFiles(const QString& mask, const QString& zipPath, const ZipProgress& progress = {});

// ZipFiles for the files given (full paths, each a regular file) instead of a mask; `what`
// stands for them in the log lines.
bool ZipFileList(const QStringList& files, const QString& what, const QString& zipPath, const ZipProgress& progress = {});

// Where ZipFiles writes before the rename: "partial-" before the file name, in the same folder.
// No retention mask ("vtbackup*.zip") matches it.
QString PartialZipPath(const QString& zipPath);

// `path` when no file of that name exists, else the first free one of "name (1).zip",
// "name (2).zip", ...: two backups within the same second never share a name.
QString UnusedZipPath(const QString& path);

// A new "VTBackup <now>.zip" in the backup folder (UnusedZipPath of it): the name of the full
// backup and of the direct backup before a repair.
QString NewBackupZipPath(const SharedSettings& settings);

// The regular files that match `mask` (a link counts as what it points to), full paths, in
// name order.
QStringList MatchingFiles(const QString& mask);

}  // namespace vantrel
