// The activity list of the server monitor: this month's event log as the operator sees it, with
// the lines that report an error drawn in red.
#pragma once

#include "base/Settings.h"

#include <QStringList>

#include <optional>

namespace vantrel::monitor {

// The lines of this month's log file, or nothing when the file does not exist or cannot be read.
std::optional<QStringList> ReadThisMonthsLog(const SharedSettings& settings);

// Whether a line is drawn in red: it holds "Error" with that capital, anywhere.
bool IsErrorLine(const QString& line);

}  // namespace vantrel::monitor
