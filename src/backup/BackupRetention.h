// Local retention of backup ZIP files: the oldest files of a mask are deleted until no more than
// a given number remain. Used by the full backup before it writes a new ZIP.
#pragma once

#include <QString>

namespace vantrel {

// Deletes the oldest files (by last-write time, the first in name order among equal times) that
// match `mask` until at most `keep` remain, logging "Delete old backup " + name for each. A file
// that cannot be deleted gets an error line and is skipped; the next oldest goes instead, so one
// stuck file never stops the retention. Never raises. Returns how many files were deleted.
int DeleteOldBackups(const QString& mask, int keep);

}  // namespace vantrel
