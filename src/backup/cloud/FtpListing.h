// Reading the directory listings of an FTP server into names, sizes and modification times:
// MLSD (RFC 3659; times in UTC, with seconds) and the common LIST formats (Unix "ls -l" and
// DOS/IIS), whose recent entries carry no year and no seconds. Plain functions, for the FTP
// connection and for tests.
#pragma once

#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vantrel {

using platform::DateTime;

// One file of a listing; folders and links are not listed.
struct FtpEntry {
    QString name;
    qint64 size = -1;       // -1: not given
    DateTime modified = 0;  // local time; 0: not given
};

// MLSD lines "fact=value;fact=value; name". Lines that are not files are skipped.
std::vector<FtpEntry> ParseMlsdListing(const QByteArray& text);

// LIST lines in the Unix or DOS form; lines of neither form are skipped. `now` (local time)
// decides the year of entries shown without one, as FTP clients decide it: the current year,
// unless that puts the entry more than a day after `now`, then the year before.
std::vector<FtpEntry> ParseListListing(const QByteArray& text, DateTime now);

}  // namespace vantrel
