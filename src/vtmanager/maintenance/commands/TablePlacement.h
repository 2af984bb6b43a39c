// Puts table files into the data folder all or nothing, for the data adoption and the restore:
// a failure at any point leaves the data folder as it was. Main thread, with the server stopped.
#pragma once

#include <QString>
#include <QStringList>

namespace vantrel::monitor {

// Copies each of `tables` (full paths) into `dataFolder`. Every file is first copied beside its
// target under a temporary name that no table mask matches; only when all copies are complete
// do renames put them in place, each replacing the table of the same name (letter case ignored,
// the existing file keeps its name). A failed copy removes the temporary files; a failed rename
// puts back the tables already replaced. Raises std::runtime_error with the file and the reason.
void PlaceTables(const QStringList& tables, const QString& dataFolder);

// The temporary name of a table on its way in, and of the table it replaces until the end.
inline constexpr char kIncomingSuffix[] = ".incoming";
inline constexpr char kReplacedSuffix[] = ".replaced";

}  // namespace vantrel::monitor
