// Keeps every line logged through LogMessage, for tests that check what an operation logged.
#pragma once

#include "base/EventLog.h"

#include <QStringList>

#include <algorithm>

namespace vantrel::testing {

class RecordingEcho : public LogEchoSink {
public:
    void AppendLogLine(const QString& line) override { lines << line; }

    // How many lines hold `part`.
    int Count(const QString& part) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); }));
    }

    // The first line that holds `part`, or -1.
    qsizetype IndexOf(const QString& part) const {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part)) return i;
        return -1;
    }

    QStringList lines;
};

}  // namespace vantrel::testing
