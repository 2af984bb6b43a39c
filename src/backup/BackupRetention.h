// Local retention of backup ZIP files: the oldest files of a mask are deleted until no more than
// a given number remain. Used by the full backup before it writes a new ZIP.
#pragma once

#include <QString>

#include <chrono>

namespace vantrel {

// A "partial-" file untouched for this long belongs to no ZIP being written any more.
inline constexpr std::chrono::hours kStalePartialAge{1};

// Deletes the oldest files (by last-write time, the first in name order among equal times) that
// match `mask` until at most `keep` remain, logging "Delete old backup " + name for each. A file
// that cannot be deleted gets an error line and is skipped; the next oldest goes instead, so one
// stuck file never stops the retention. Never raises. Returns how many files were deleted.
int DeleteOldBackups(const QString& mask, int keep);

// Deletes what a killed ZipFiles leaves in `folder`: "partial-<name>" and the temporary files
// beside it ("partial-<name>.<letters>"), once they are older than kStalePartialAge, so that a
// ZIP written now (a repair's, which takes no backup lock) is left alone. Logs "Delete broken
// ZIP " + name for each, an error line for one that cannot go. Never raises.
void DeleteStalePartialZips(const QString& folder);

}  // namespace vantrel
