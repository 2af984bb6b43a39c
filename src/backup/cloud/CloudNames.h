// The name rule for the names of the cloud store's listing: a name becomes a local path (a
// download) or part of an FTP command (a deletion, an upload), so only a plain file name is
// accepted. One rule for the window, vtctl cloud, the retention and the FTP connection.
#pragma once

#include <QString>

#include <vector>

namespace vantrel {

// platform::IsPlainFileName of the name, and no U+FFFD: a name whose bytes were not UTF-8 in
// the listing reads with it, and sent back it would name another file.
bool IsCloudFileName(const QString& name);

// "Invalid file name in cloud storage: " and the name in quotes, printable.
QString InvalidCloudNameMessage(const QString& name);

// The same for every name of one listing that the rule refused, in one line: the first ten
// names, then how many more.
QString InvalidCloudNamesMessage(const std::vector<QString>& names);

}  // namespace vantrel
