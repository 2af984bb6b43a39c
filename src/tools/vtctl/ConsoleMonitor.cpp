/*
 * Feeds a ServerMonitor's log lines, status rows and progress to the console.
 */
#include "ConsoleMonitor.h"

#include "CommandLine.h"

#include "base/Settings.h"

namespace vantrel::vtctl {

void ConsoleMonitorView::SetStatusRow(const QString& name, const QString& value) {
    // A known name keeps its place and gets the new value, so repeated refreshes add no duplicate
    // rows.
    for (auto& row : rows_) {
        if (row.first == name) {
            row.second = value;
            return;
        }
    }
    rows_.append({name, value});
}

void ConsoleMonitorView::AppendLogLine(const QString& line) {
    lastLine_ = line;
    PrintOut(line + QLatin1Char('\n'));
}

void ConsoleMonitorView::ShowProgress(const QString& what, int percent) { ShowTerminalProgress(what, percent); }

ConsoleMonitor::ConsoleMonitor() {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    // view_ is declared before both pointers, so it is built first and destroyed last.
    monitor_ = std::make_unique<monitor::ServerMonitor>(view_);
    maintenance_ = std::make_unique<monitor::DatabaseMaintenance>(*monitor_, view_);
}

}  // namespace vantrel::vtctl
