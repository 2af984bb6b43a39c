// Reading a backup ZIP back: the check and the unpacking that a restore runs before it touches
// the data folder. Callable from any thread that owns the folder it writes to.
#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// True for an entry name that may become a table file in a folder: a plain file name ending in
// ".ff2" (any letter case), with no folder part of either system, no drive, no control
// character, and not "." or "..".
bool IsPlainTableFileName(const QString& name);

// Checks the ZIP and unpacks its table files into `folder`, which must exist. The ZIP must be
// consistent (its central directory agrees with its entries), hold at least one entry, only
// plain table file names (IsPlainTableFileName), no name twice (letter case ignored), and each
// entry must read to its end with the size and CRC it declares. Returns the files written, full
// paths in entry order. Raises std::runtime_error with the ZIP, the entry and the error; what it
// wrote into `folder` by then stays there for the caller to remove.
QStringList ExtractTableZip(const QString& zipPath, const QString& folder);

}  // namespace vantrel
