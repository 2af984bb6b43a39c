// The work behind the repair window, without widgets: verify or repair every table file of the
// data folder, one repair engine per file, with the log lines that "vtctl verify/repair" print
// (RepairLog), the backup ZIP before a repair, and the question about an oversized LOG.FF2. It
// shows everything through a RepairRunView. Main thread only; the view keeps the window
// repainting by handling pending events while the engines work.
#pragma once

#include "base/Settings.h"
#include "repair/RepairLog.h"
#include "repair/ffrepair.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vantrel::monitor {

// A LOG.FF2 larger than this many bytes is offered for deletion before the run reaches it.
inline constexpr std::uintmax_t kLogFileSizeLimit = 1000000;

class RepairRunView {
public:
    virtual ~RepairRunView() = default;

    // Adds a line at the end of the log and lets the window repaint.
    virtual void LogLine(const QString& line) = 0;
    // The progress of the current stage (position of total); the window repaints here too.
    virtual void EngineProgress(std::uint64_t position, std::uint64_t total) = 0;
    // One file's run has ended and its verdict is logged.
    virtual void EngineComplete() = 0;
    virtual void SetStartButtonsEnabled(bool enabled) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void HandlePendingEvents() = 0;
    virtual void ShowNotice(const QString& message) = 0;
    virtual void ShowError(const QString& message) = 0;
    // A Yes/No question with Yes as the default; true for Yes.
    virtual bool ConfirmYes(const QString& question) = 0;
};

class RepairRun {
public:
    // Reads DataFolder, BackupFolder and FileDateFormat of `settings` at each use.
    RepairRun(RepairRunView& view, const SharedSettings& settings);

    repair::TffRepairState state() const { return state_; }
    bool Idle() const { return state_ == repair::TffRepairState::rsIdle; }

    // The table files ("*.ff2", any letter case) of the data folder, in the order they are
    // processed. Raises when the folder cannot be read.
    std::vector<std::filesystem::path> TableFiles() const;

    // Both refuse with their message while a run is going on.
    void Verify();
    // Zips the data folder's tables into the backup folder first; when that raises, nothing is
    // repaired and the error passes on to the caller.
    void Repair();

private:
    void RunAll(repair::TffRepairState state);
    void ProcessAllFiles();
    void ProcessFile(repair::RepairLog& log, const std::filesystem::path& file);
    bool DeletedOversizedLog(const std::filesystem::path& file);
    void BackUpTables();

    RepairRunView& view_;
    const SharedSettings& settings_;
    repair::TffRepairState state_ = repair::TffRepairState::rsIdle;
};

// The messages of the idle guards and the LOG.FF2 question, as the window shows them.
QString VerifyNotIdleMessage();
QString RepairNotIdleMessage();
QString DeleteLogQuestion(std::uintmax_t size);

}  // namespace vantrel::monitor
